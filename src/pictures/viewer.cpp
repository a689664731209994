/*
 * Builds one HTML page that shows the aggregate in three dimensions, with the data, the style, the
 * viewer script and the three.js sources all written into it. viewer_page checks its input, then
 * appends the parts in order: markup, window.aggregate, the licence, window.threeSources and last
 * the script that reads both objects. The C++ and the script are tied together by element ids,
 * property names and array lengths, so a change on one side needs its match on the other. Text
 * passes through html_text or script_string according to where it lands.
 */
#include "pictures/viewer.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "pictures/colours.h"
#include "pictures/embedded_files.h"
#include "pictures/export_formats.h"

namespace aggregate::detail::pictures {

namespace {

// Entries of the depth colours handed to the page, nearest to farthest.
constexpr int depth_steps = 64;

// Gives "#rrggbb" for components in [0, 1]: 0.5 becomes lround(127.5) = 128, written 80. The seven
// characters and the terminating null fill the buffer exactly, so a component outside that range
// would spoil the colour.
std::string hex_colour(Rgb c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                int(std::lround(c.b * 255)));
  return buf;
}

// The selectors match the ids and classes that viewer_page and the script create. #stage takes the
// height the caption leaves, and the script sizes the canvas and the camera from it. No rule sets
// `display` on #legend or #error, since that would override the `hidden` attribute by which the
// script shows and hides them.
constexpr const char* page_style = R"(
html, body { margin: 0; height: 100%; overflow: hidden; background: #1d1f24; color: #e8e8e8;
  font: 14px/1.4 sans-serif; }
body { display: flex; flex-direction: column; }
#stage { position: relative; flex: 1 1 auto; min-height: 0; overflow: hidden; }
canvas { display: block; }
#caption { flex: 0 0 auto; padding: 8px 12px; background: #141519; }
#caption .line { white-space: pre-wrap; }
#caption .help { color: #a8abb3; font-size: 12px; }
#credit { position: absolute; top: 6px; right: 10px; color: #80838b; font-size: 11px; }
#legend { position: absolute; top: 8px; left: 10px; font-size: 12px; background: rgba(20, 21, 25, 0.7);
  padding: 6px 8px; border-radius: 4px; }
#legend span.swatch { display: inline-block; width: 11px; height: 11px; border-radius: 50%;
  margin: 0 4px 0 10px; vertical-align: -1px; }
#scale { position: absolute; left: 14px; bottom: 10px; font-size: 12px; }
#scale .bar { height: 0; border: solid #e8e8e8; border-width: 0 2px 2px 2px; padding-top: 6px; margin-top: 3px; }
#axes { position: absolute; right: 12px; bottom: 8px; width: 70px; height: 70px; }
#axes line { stroke: #d0d2d8; stroke-width: 2; }
#axes text { fill: #d0d2d8; font-size: 12px; text-anchor: middle; dominant-baseline: central; }
#error { position: absolute; top: 40%; left: 10%; right: 10%; padding: 16px; background: #5a1f1f;
  color: #fff; border-radius: 6px; font-size: 16px; }
)";

// The viewer: loads the embedded three.js modules from blob URLs (a page
// opened from disk may not import files), builds one instanced mesh of
// spheres seen by an orthographic camera (so that one scale bar holds for
// the whole view, as in the rendered pictures), colours them by depth like
// the render (or by contacts), and reports on <body> when the first frame
// is drawn.
constexpr const char* page_script = R"(
const page = document.body;
function fail(message) {
  page.dataset.status = 'error';
  const box = document.getElementById('error');
  box.textContent = 'The viewer could not start: ' + message;
  box.hidden = false;
}
window.addEventListener('error', (e) => fail(e.message));
window.addEventListener('unhandledrejection', (e) => fail(String(e.reason)));

function moduleUrl(text) {
  return URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
}
function relink(text, from, to) {
  if (!text.includes(from)) throw new Error('three.js: the import ' + from + ' was not found');
  return text.split(from).join(to);
}

// The scale bar's length in monomer diameters: the largest of 1, 2, 5, 10,
// ... that fits in `room` pixels at `perDiameter` pixels a diameter.
function barDiameters(perDiameter, room) {
  let best = 1;
  for (let decade = 1; decade < 1e9; decade *= 10)
    for (const step of [1, 2, 5]) if (step * decade * perDiameter <= room) best = step * decade;
  return best;
}

async function start() {
  const lib = window.threeSources;
  const coreUrl = moduleUrl(lib.core);
  const threeUrl = moduleUrl(relink(lib.module, "'./three.core.js'", JSON.stringify(coreUrl)));
  const controlsUrl = moduleUrl(relink(lib.trackball, "from 'three'", 'from ' + JSON.stringify(threeUrl)));
  const THREE = await import(threeUrl);
  const { TrackballControls } = await import(controlsUrl);

  const data = window.aggregate;
  const n = data.centres.length / 3;
  const stage = document.getElementById('stage');
  let renderer;
  try {
    renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  } catch (e) {
    throw new Error('this browser offers no WebGL (' + e.message + ')');
  }
  renderer.setPixelRatio(window.devicePixelRatio);
  renderer.setSize(stage.clientWidth, stage.clientHeight);
  stage.prepend(renderer.domElement);

  // Centre the aggregate on its centroid.
  let cx = 0, cy = 0, cz = 0;
  for (let i = 0; i < n; ++i) { cx += data.centres[3 * i]; cy += data.centres[3 * i + 1]; cz += data.centres[3 * i + 2]; }
  if (n > 0) { cx /= n; cy /= n; cz /= n; }
  // Each sphere's radius: its own, or 1 for equal monomers.
  const sized = Array.isArray(data.radii) && data.radii.length === n;
  const own = (i) => (sized ? data.radii[i] : 1);
  let radius = 1, halfX = 1, halfY = 1;
  for (let i = 0; i < n; ++i) {
    const dx = data.centres[3 * i] - cx, dy = data.centres[3 * i + 1] - cy, dz = data.centres[3 * i + 2] - cz;
    radius = Math.max(radius, Math.sqrt(dx * dx + dy * dy + dz * dz) + own(i));
    halfX = Math.max(halfX, Math.abs(dx) + own(i));
    halfY = Math.max(halfY, Math.abs(dy) + own(i));
  }

  const background = new THREE.Color(0x1d1f24);
  const scene = new THREE.Scene();
  scene.background = background;
  // Orthographic, along z (x right, y up) at first. The aggregate fills the
  // stage less a margin at the top (the legend) and at the bottom (scale
  // bar and axes), and its centre sits in the middle of what is left.
  const camera = new THREE.OrthographicCamera(-1, 1, 1, -1, 0.1, radius * 6);
  const pad = { top: 34, bottom: 64, side: 16 };
  function frameCamera() {
    const w = Math.max(stage.clientWidth, 1), h = Math.max(stage.clientHeight, 1);
    const usableW = Math.max(w - 2 * pad.side, 1), usableH = Math.max(h - pad.top - pad.bottom, 1);
    const perPixel = Math.max(2 * halfX / usableW, 2 * halfY / usableH) * 1.04;
    const middle = pad.top + usableH / 2;  // from the top of the stage
    camera.left = -perPixel * w / 2; camera.right = perPixel * w / 2;
    camera.top = perPixel * middle; camera.bottom = -perPixel * (h - middle);
    camera.updateProjectionMatrix();
  }
  frameCamera();
  camera.position.set(0, 0, radius * 3);
  scene.add(camera);
  const key = new THREE.DirectionalLight(0xffffff, 2.6);
  key.position.set(-1, 1, 1.1);  // upper left of the screen, turning with the view
  camera.add(key);
  scene.add(new THREE.HemisphereLight(0xffffff, 0x444455, 1.0));

  const segments = n <= 2000 ? [24, 16] : n <= 20000 ? [16, 12] : [10, 7];
  const geometry = new THREE.SphereGeometry(1, segments[0], segments[1]);
  const material = new THREE.MeshStandardMaterial({ roughness: 0.6, metalness: 0.0 });
  const mesh = new THREE.InstancedMesh(geometry, material, n);
  const place = new THREE.Matrix4();
  const local = new Float32Array(3 * n);
  for (let i = 0; i < n; ++i) {
    local[3 * i] = data.centres[3 * i] - cx; local[3 * i + 1] = data.centres[3 * i + 1] - cy; local[3 * i + 2] = data.centres[3 * i + 2] - cz;
    place.makeScale(own(i), own(i), own(i));
    place.setPosition(local[3 * i], local[3 * i + 1], local[3 * i + 2]);
    mesh.setMatrixAt(i, place);
  }
  mesh.instanceMatrix.needsUpdate = true;
  mesh.computeBoundingSphere();
  scene.add(mesh);

  // Colours: by depth in the current view, the nearest monomer at the
  // table's first entry and the farthest at its last (the render's
  // colours and shading), or by contacts.
  const legend = document.getElementById('legend');
  if (!data.contacts) data.contacts = [];
  const hasContacts = data.contacts.length === n && n > 0;
  let byContacts = false;
  const depthTable = data.depth.map((c) => new THREE.Color(c));
  const palette = data.palette.map((c) => new THREE.Color(c));
  const toward = new THREE.Vector3();
  function paint() {
    if (byContacts) {
      for (let i = 0; i < n; ++i) mesh.setColorAt(i, palette[Math.min(Math.max(data.contacts[i] | 0, 0), palette.length - 1)]);
    } else {
      camera.getWorldDirection(toward);  // into the screen: larger is farther
      let lo = Infinity, hi = -Infinity;
      const depth = new Float32Array(n);
      for (let i = 0; i < n; ++i) {
        depth[i] = local[3 * i] * toward.x + local[3 * i + 1] * toward.y + local[3 * i + 2] * toward.z;
        lo = Math.min(lo, depth[i]); hi = Math.max(hi, depth[i]);
      }
      const last = depthTable.length - 1, span = hi > lo ? hi - lo : 1;
      for (let i = 0; i < n; ++i) mesh.setColorAt(i, depthTable[Math.round((depth[i] - lo) / span * last)]);
    }
    if (mesh.instanceColor) mesh.instanceColor.needsUpdate = true;
    legend.hidden = !byContacts;
  }
  if (hasContacts) {
    const counts = new Array(palette.length).fill(0);
    for (let i = 0; i < n; ++i) counts[Math.min(Math.max(data.contacts[i] | 0, 0), palette.length - 1)]++;
    legend.textContent = 'contacts:';
    counts.forEach((c, k) => {
      if (c === 0) return;
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = data.palette[k];
      legend.append(swatch, (k === palette.length - 1 ? k + '+' : String(k)) + ' (' + c + ')');
    });
  } else {
    document.getElementById('colour-help').hidden = true;
  }

  // The scale bar and the axes x, y, z as they lie in the view.
  const scaleBar = document.querySelector('#scale .bar'), scaleText = document.querySelector('#scale .text');
  const axisLines = ['x', 'y', 'z'].map((a) => [document.getElementById('axis-' + a), document.getElementById('label-' + a)]);
  const unit = [new THREE.Vector3(1, 0, 0), new THREE.Vector3(0, 1, 0), new THREE.Vector3(0, 0, 1)];
  function overlays() {
    const perRadius = stage.clientHeight / ((camera.top - camera.bottom) / camera.zoom);
    const diameters = barDiameters(2 * perRadius, stage.clientWidth * 0.3);
    scaleBar.style.width = (diameters * 2 * perRadius) + 'px';
    scaleText.textContent = diameters + (diameters === 1 ? ' monomer diameter' : ' monomer diameters');
    const inverse = camera.quaternion.clone().invert();
    unit.forEach((u, k) => {
      const v = u.clone().applyQuaternion(inverse);  // in the camera's frame: x right, y up
      const [line, label] = axisLines[k];
      const flat = Math.hypot(v.x, v.y);
      line.setAttribute('x2', 35 + 24 * v.x); line.setAttribute('y2', 35 - 24 * v.y);
      // An axis along the line of sight: its label beside the origin, in front (z > 0) or dimmed behind.
      label.setAttribute('x', flat < 0.2 ? 27 : 35 + 31 * v.x); label.setAttribute('y', flat < 0.2 ? 43 : 35 - 31 * v.y);
      line.style.opacity = String(0.35 + 0.65 * flat);
      label.style.opacity = flat < 0.2 && v.z < 0 ? '0.5' : '1';
    });
  }

  const controls = new TrackballControls(camera, renderer.domElement);
  controls.rotateSpeed = 3.0;
  controls.zoomSpeed = 1.2;
  controls.panSpeed = 0.8;
  let stale = true;
  controls.addEventListener('change', () => { stale = true; });
  window.addEventListener('keydown', (e) => {
    if (e.key === 'r' || e.key === 'R') { controls.reset(); stale = true; }
    if ((e.key === 'c' || e.key === 'C') && hasContacts) { byContacts = !byContacts; stale = true; }
  });
  window.addEventListener('resize', () => {
    renderer.setSize(stage.clientWidth, stage.clientHeight);
    frameCamera();
    controls.handleResize();
    stale = true;
  });

  function frame() {
    controls.update();
    if (stale) { paint(); overlays(); stale = false; }
    renderer.render(scene, camera);
  }
  frame();
  // Ready once the first frame is complete in the canvas (kept there for
  // screenshots: preserveDrawingBuffer), whether or not the browser shows
  // frames at all (a headless one may not run animation frames).
  renderer.getContext().finish();
  renderer.setAnimationLoop(frame);
  window.aggregateViewer = { spheres: mesh.count, monomers: n };
  page.dataset.spheres = String(mesh.count);
  page.dataset.status = 'ready';
  window.dispatchEvent(new CustomEvent('aggregate-viewer-ready', { detail: { spheres: mesh.count } }));
}
start().catch((e) => fail(e && e.message ? e.message : String(e)));
)";

}  // namespace

// Escapes text for the inside of a double-quoted JavaScript string; the caller writes the quotes.
// Bytes from 0x80 up pass unchanged, so UTF-8 text stays as it is in a page declared as utf-8.
std::string script_string(std::string_view text) {
  std::string s;
  // An eighth more than the text leaves room for escapes; the string still grows if they need
  // more.
  s.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      case '<': s += "\\u003c"; break;
      default:
        // Control characters may not all stand raw in a string literal. The cast matters where
        // char is signed: a UTF-8 byte such as 0xC2 would be negative there, pass as smaller than
        // 0x20 and be escaped by mistake.
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
          s += buf;
        } else {
          s += c;
        }
    }
  }
  return s;
}

// Escapes text for element content or a double-quoted attribute; single quotes are left alone, so
// it does not suit a single-quoted one. Each input character is handled once, so the ampersand of
// an entity just written is not escaped again: "a<b" gives "a&lt;b".
std::string html_text(std::string_view text) {
  std::string s;
  for (char c : text) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      default: s += c;
    }
  }
  return s;
}

// Returns the whole page as a string, or throws std::invalid_argument before any of it is built.
// Empty contacts and empty radii are both allowed: the script then offers no colouring by contacts
// and draws each sphere with radius 1. No centres at all still give a page, with an empty mesh.
std::string viewer_page(std::span<const analysis::Vec3> centres, std::span<const std::int32_t> contacts,
                        const ViewerOptions& options) {
  for (const analysis::Vec3& c : centres)
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
      throw std::invalid_argument("a monomer centre is not a finite number");
  // The script pairs the lists by index and ignores contacts or radii whose length differs from
  // the number of monomers, so a mismatch is reported here instead of being lost in the page.
  if (!contacts.empty() && contacts.size() != centres.size())
    throw std::invalid_argument("the contact counts do not match the monomers");
  if (!options.radii.empty() && options.radii.size() != centres.size())
    throw std::invalid_argument("the radii must be one per monomer");
  // A radius scales the unit sphere of its instance and enters the camera's extent, so zero,
  // negative and non-finite values are refused.
  for (const double r : options.radii)
    if (!(std::isfinite(r) && r > 0)) throw std::invalid_argument("a monomer radius is not a positive number");

  std::string page;
  // An estimate to spare repeated reallocation while megabytes are appended: 32 bytes a monomer
  // and a fixed part for the rest. Going past it costs only time.
  page.reserve(centres.size() * 32 + 2'600'000);
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  page += html_text(options.title);
  page += "</title>\n<style>";
  page += page_style;
  // The status starts as "loading"; the script sets it to "ready" after the first frame or to
  // "error" on failure, so whatever opens the page can wait for either.
  page += "</style>\n</head>\n<body data-status=\"loading\">\n<div id=\"stage\">\n";
  // Hidden until the user switches to colouring by contacts; the script fills it only when there
  // is one count per monomer.
  page += "<div id=\"legend\" hidden></div>\n";
  page += "<div id=\"credit\">drawn with three.js " + html_text(three_version()) + " (MIT licence)</div>\n";
  page += "<div id=\"scale\"><div class=\"text\"></div><div class=\"bar\"></div></div>\n";
  page += "<svg id=\"axes\" viewBox=\"0 0 70 70\">";
  // Both ends of each line start at the middle of the 70 by 70 box, and the script moves x2, y2
  // and the label as the view turns. The script uses the same centre 35, so the viewBox and those
  // numbers must change together.
  for (const char* a : {"x", "y", "z"})
    page += std::string("<line id=\"axis-") + a + "\" x1=\"35\" y1=\"35\" x2=\"35\" y2=\"35\"/><text id=\"label-" + a +
            "\" x=\"35\" y=\"35\">" + a + "</text>";
  page += "</svg>\n<div id=\"error\" hidden></div>\n</div>\n";
  // The source is joined to the caption before escaping, so both parts are covered. Line breaks in
  // the text survive on screen through the `pre-wrap` style.
  page += "<div id=\"caption\"><div class=\"line\">" + html_text(with_source(options.caption, options.source)) + "</div>";
  // The part about contacts sits in a span of its own because the script hides it when there are
  // no counts to colour by.
  page += "<div class=\"help\">drag: rotate \u00b7 wheel or middle drag: zoom \u00b7 right drag: pan \u00b7 R: reset view"
          "<span id=\"colour-help\"> \u00b7 C: colour by contacts</span></div></div>\n";

  // A plain script, so the object exists before the viewer module runs. The property names are
  // those the script reads from `data`.
  page += "<script>\nwindow.aggregate = {\"centres\": [";
  for (std::size_t i = 0; i < centres.size(); ++i) {
    if (i) page += ',';
    // Centres are written flat, three numbers each, so the script gets the monomer count as length
    // / 3 and finds monomer i at 3 * i. Two centres make six numbers.
    page += shortest(centres[i].x) + ',' + shortest(centres[i].y) + ',' + shortest(centres[i].z);
  }
  page += "],\n\"contacts\": [";
  for (std::size_t i = 0; i < contacts.size(); ++i) {
    if (i) page += ',';
    page += std::to_string(contacts[i]);
  }
  page += "],\n\"radii\": [";
  for (std::size_t i = 0; i < options.radii.size(); ++i) {
    if (i) page += ',';
    page += shortest(options.radii[i]);
  }
  page += "],\n\"depth\": [";
  // Both ends are included, which gives depth_steps + 1 = 65 entries, from t = 0 for the nearest
  // to t = 1 for the farthest. The script rounds a monomer's relative depth times 64 to an index,
  // so one halfway back takes entry 32, where t = 0.5.
  for (int k = 0; k <= depth_steps; ++k) {
    const double t = double(k) / depth_steps;
    // Brightness is multiplied into the colour here, so the page needs a single table and no
    // shading formula of its own.
    page += std::string(k ? "," : "") + "\"" + hex_colour(scaled(depth_colour(t), depth_brightness(t))) + "\"";
  }
  page += "],\n\"palette\": [";
  // The last entry also stands for all higher counts: the script clamps a count to the palette's
  // last index and marks that class with a plus sign in the legend.
  for (int k = 0; k < contact_classes; ++k) page += std::string(k ? "," : "") + "\"" + hex_colour(contact_colour(k)) + "\"";
  page += "]};\n</script>\n";

  page += "<!--\nThe scripts below hold three.js " + html_text(three_version()) +
          " (https://threejs.org), under this licence:\n\n";
  std::string licence(three_licence());
  // A "-->" in the licence would close the HTML comment early and spill the rest onto the page.
  // The replacement holds no "-->" and forms none with the characters around it, so each turn
  // removes one and the loop ends.
  for (std::size_t at; (at = licence.find("-->")) != std::string::npos;) licence.replace(at, 3, "- ->");
  page += licence;
  // The libraries are stored as strings, not run as scripts, because the viewer first rewrites
  // their import lines to point at blob URLs. It searches for the exact spellings
  // './three.core.js' and from 'three', so a replacement library must still contain them or the
  // page shows an error.
  page += "\n-->\n<script>\nwindow.threeSources = {\n\"core\": \"";
  page += script_string(three_core_js());
  page += "\",\n\"module\": \"";
  page += script_string(three_module_js());
  page += "\",\n\"trackball\": \"";
  page += script_string(three_trackball_js());
  // A module script waits until the document is parsed, so the elements and both window objects
  // are there when it starts. Its top-level names, such as `page`, also stay out of the global
  // scope.
  page += "\"};\n</script>\n<script type=\"module\">";
  // Inserted as it stands, without escaping, so the script's text must not contain a closing
  // script tag.
  page += page_script;
  page += "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace aggregate::detail::pictures
