#include "pictures/viewer.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "pictures/colours.h"
#include "pictures/embedded_files.h"
#include "pictures/export_formats.h"

namespace aggregate::detail::pictures {

namespace {

std::string hex_colour(Rgb c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                int(std::lround(c.b * 255)));
  return buf;
}

constexpr const char* page_style = R"(
html, body { margin: 0; height: 100%; overflow: hidden; background: #1d1f24; color: #e8e8e8;
  font: 14px/1.4 sans-serif; }
canvas { display: block; }
#caption { position: absolute; left: 0; right: 0; bottom: 0; padding: 8px 12px;
  background: rgba(20, 21, 25, 0.78); }
#caption .line { white-space: pre-wrap; }
#caption .help { color: #a8abb3; font-size: 12px; }
#credit { position: absolute; top: 6px; right: 10px; color: #80838b; font-size: 11px; }
#legend { position: absolute; top: 8px; left: 10px; font-size: 12px; background: rgba(20, 21, 25, 0.7);
  padding: 6px 8px; border-radius: 4px; }
#legend span.swatch { display: inline-block; width: 11px; height: 11px; border-radius: 50%;
  margin: 0 4px 0 10px; vertical-align: -1px; }
#error { position: absolute; top: 40%; left: 10%; right: 10%; padding: 16px; background: #5a1f1f;
  color: #fff; border-radius: 6px; font-size: 16px; }
)";

// The viewer: loads the embedded three.js modules from blob URLs (a page
// opened from disk may not import files), builds one instanced mesh of
// spheres, and reports on <body> when they are drawn.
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

async function start() {
  const lib = window.threeSources;
  const coreUrl = moduleUrl(lib.core);
  const threeUrl = moduleUrl(relink(lib.module, "'./three.core.js'", JSON.stringify(coreUrl)));
  const controlsUrl = moduleUrl(relink(lib.trackball, "from 'three'", 'from ' + JSON.stringify(threeUrl)));
  const THREE = await import(threeUrl);
  const { TrackballControls } = await import(controlsUrl);

  const data = window.aggregate;
  const n = data.centres.length / 3;
  let renderer;
  try {
    renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  } catch (e) {
    throw new Error('this browser offers no WebGL (' + e.message + ')');
  }
  renderer.setPixelRatio(window.devicePixelRatio);
  renderer.setSize(window.innerWidth, window.innerHeight);
  document.body.prepend(renderer.domElement);

  // Centre the aggregate on its centroid; its bounding radius sets the view.
  let cx = 0, cy = 0, cz = 0;
  for (let i = 0; i < n; ++i) { cx += data.centres[3 * i]; cy += data.centres[3 * i + 1]; cz += data.centres[3 * i + 2]; }
  if (n > 0) { cx /= n; cy /= n; cz /= n; }
  let radius = 1;
  for (let i = 0; i < n; ++i) {
    const dx = data.centres[3 * i] - cx, dy = data.centres[3 * i + 1] - cy, dz = data.centres[3 * i + 2] - cz;
    radius = Math.max(radius, Math.sqrt(dx * dx + dy * dy + dz * dz) + 1);
  }

  const background = new THREE.Color(0x1d1f24);
  const scene = new THREE.Scene();
  scene.background = background;
  const fov = 35;
  const camera = new THREE.PerspectiveCamera(fov, window.innerWidth / window.innerHeight, radius * 0.01, radius * 40);
  // Start along z (x right, y up), near enough that the aggregate fills the window.
  let halfX = 1, halfY = 1, front = 1;
  for (let i = 0; i < n; ++i) {
    halfX = Math.max(halfX, Math.abs(data.centres[3 * i] - cx) + 1);
    halfY = Math.max(halfY, Math.abs(data.centres[3 * i + 1] - cy) + 1);
    front = Math.max(front, data.centres[3 * i + 2] - cz + 1);
  }
  const tanV = Math.tan((fov / 2) * Math.PI / 180), tanH = tanV * camera.aspect;
  const distance = front + Math.max(halfX / tanH, halfY / tanV) * 1.08;
  camera.position.set(0, 0, distance);
  scene.add(camera);
  const key = new THREE.DirectionalLight(0xffffff, 3.0);
  key.position.set(-1, 1, 1.1);  // upper left of the screen, turning with the view
  camera.add(key);
  scene.add(new THREE.HemisphereLight(0xffffff, 0x444455, 0.9));
  scene.fog = new THREE.Fog(background, 1, 2);  // the back of the aggregate fades into the background

  const segments = n <= 2000 ? [24, 16] : n <= 20000 ? [16, 12] : [10, 7];
  const geometry = new THREE.SphereGeometry(1, segments[0], segments[1]);
  const material = new THREE.MeshStandardMaterial({ roughness: 0.6, metalness: 0.0 });
  const mesh = new THREE.InstancedMesh(geometry, material, n);
  const place = new THREE.Matrix4();
  for (let i = 0; i < n; ++i) {
    place.makeTranslation(data.centres[3 * i] - cx, data.centres[3 * i + 1] - cy, data.centres[3 * i + 2] - cz);
    mesh.setMatrixAt(i, place);
  }
  mesh.instanceMatrix.needsUpdate = true;
  mesh.computeBoundingSphere();
  scene.add(mesh);

  const legend = document.getElementById('legend');
  let byContacts = false;
  function paint() {
    const colour = new THREE.Color();
    for (let i = 0; i < n; ++i) {
      const k = Math.min(Math.max(data.contacts[i] | 0, 0), data.palette.length - 1);
      colour.set(byContacts ? data.palette[k] : data.plain);
      mesh.setColorAt(i, colour);
    }
    if (mesh.instanceColor) mesh.instanceColor.needsUpdate = true;
    legend.hidden = !byContacts;
  }
  if (!data.contacts) data.contacts = [];
  paint();
  if (data.contacts.length === n && n > 0) {
    const counts = new Array(data.palette.length).fill(0);
    for (let i = 0; i < n; ++i) counts[Math.min(Math.max(data.contacts[i] | 0, 0), data.palette.length - 1)]++;
    legend.textContent = 'contacts:';
    counts.forEach((c, k) => {
      if (c === 0) return;
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = data.palette[k];
      legend.append(swatch, (k === data.palette.length - 1 ? k + '+' : String(k)) + ' (' + c + ')');
    });
  } else {
    document.getElementById('colour-help').hidden = true;
  }

  const controls = new TrackballControls(camera, renderer.domElement);
  controls.rotateSpeed = 3.0;
  controls.zoomSpeed = 1.2;
  controls.panSpeed = 0.8;
  controls.minDistance = 2;
  controls.maxDistance = distance * 10;
  window.addEventListener('keydown', (e) => {
    if (e.key === 'r' || e.key === 'R') controls.reset();
    if ((e.key === 'c' || e.key === 'C') && data.contacts.length === n) { byContacts = !byContacts; paint(); }
  });
  window.addEventListener('resize', () => {
    camera.aspect = window.innerWidth / window.innerHeight;
    camera.updateProjectionMatrix();
    renderer.setSize(window.innerWidth, window.innerHeight);
    controls.handleResize();
  });

  function frame() {
    controls.update();
    const d = camera.position.distanceTo(controls.target);
    scene.fog.near = Math.max(0.1, d - radius * 0.6);
    scene.fog.far = d + radius * 1.5;
    renderer.render(scene, camera);
  }
  frame();
  renderer.setAnimationLoop(frame);
  window.aggregateViewer = { spheres: mesh.count, monomers: n };
  page.dataset.spheres = String(mesh.count);
  page.dataset.status = 'ready';
}
start().catch((e) => fail(e && e.message ? e.message : String(e)));
)";

}  // namespace

std::string script_string(std::string_view text) {
  std::string s;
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

std::string viewer_page(std::span<const analysis::Vec3> centres, std::span<const std::int32_t> contacts,
                        const ViewerOptions& options) {
  for (const analysis::Vec3& c : centres)
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
      throw std::invalid_argument("a monomer centre is not a finite number");
  if (!contacts.empty() && contacts.size() != centres.size())
    throw std::invalid_argument("the contact counts do not match the monomers");

  std::string page;
  page.reserve(centres.size() * 32 + 2'600'000);
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  page += html_text(options.title);
  page += "</title>\n<style>";
  page += page_style;
  page += "</style>\n</head>\n<body data-status=\"loading\">\n";
  page += "<div id=\"legend\" hidden></div>\n";
  page += "<div id=\"credit\">drawn with three.js " + html_text(three_version()) + " (MIT licence)</div>\n";
  page += "<div id=\"caption\"><div class=\"line\">" + html_text(options.caption) + "</div>";
  page += "<div class=\"help\">drag: rotate \u00b7 wheel or middle drag: zoom \u00b7 right drag: pan \u00b7 R: reset view"
          "<span id=\"colour-help\"> \u00b7 C: colour by contacts</span></div></div>\n";
  page += "<div id=\"error\" hidden></div>\n";

  page += "<script>\nwindow.aggregate = {\"centres\": [";
  for (std::size_t i = 0; i < centres.size(); ++i) {
    if (i) page += ',';
    page += shortest(centres[i].x) + ',' + shortest(centres[i].y) + ',' + shortest(centres[i].z);
  }
  page += "],\n\"contacts\": [";
  for (std::size_t i = 0; i < contacts.size(); ++i) {
    if (i) page += ',';
    page += std::to_string(contacts[i]);
  }
  page += "],\n\"plain\": \"" + hex_colour({0.87, 0.62, 0.30}) + "\",\n\"palette\": [";
  for (int k = 0; k < contact_classes; ++k) page += std::string(k ? "," : "") + "\"" + hex_colour(contact_colour(k)) + "\"";
  page += "]};\n</script>\n";

  page += "<!--\nThe scripts below hold three.js " + html_text(three_version()) +
          " (https://threejs.org), under this licence:\n\n";
  std::string licence(three_licence());
  for (std::size_t at; (at = licence.find("-->")) != std::string::npos;) licence.replace(at, 3, "- ->");
  page += licence;
  page += "\n-->\n<script>\nwindow.threeSources = {\n\"core\": \"";
  page += script_string(three_core_js());
  page += "\",\n\"module\": \"";
  page += script_string(three_module_js());
  page += "\",\n\"trackball\": \"";
  page += script_string(three_trackball_js());
  page += "\"};\n</script>\n<script type=\"module\">";
  page += page_script;
  page += "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace aggregate::detail::pictures
