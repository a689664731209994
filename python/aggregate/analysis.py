"""What researchers compute from an aggregate, as numpy arrays and dicts:
the structure factor and its fits, RDG-FA optics, hydrodynamic radii and
mobility diameters, projections, and the ensemble fits.

Every function returns what ``aggtool analyze --json`` writes for a file
(the same fields and numbers: the same C++ code computes and converts
them), its lists as float64 numpy arrays. Lengths are in monomer radii, or
in the unit of ``monomer_radius`` when it is given ("15nm"); ``units`` in
the answer says which. Single scattering throughout.

>>> import aggregate, aggregate.analysis as an
>>> r = aggregate.build(300, kf=4.46, df=1.78, seed=1)
>>> s = an.structure_factor(r)
>>> s["q"].shape, round(float(s["s"][0]), 4)
((200,), 1.0)
>>> round(an.hydrodynamics(r, walks=20000)["kirkwood_riseman_radius"], 2) > 10
True

Functions: :func:`analyze`, :func:`structure_factor`, :func:`rdg_optics`,
:func:`hydrodynamics`, :func:`projection`, :func:`radii`,
:func:`area_law`.
"""

from __future__ import annotations

import json
import numbers
from typing import Any, Iterable, Optional, Sequence, Union

import numpy as np

from . import _core

__all__ = ["analyze", "structure_factor", "rdg_optics", "hydrodynamics", "projection", "radii",
           "area_law"]

_WHAT = ("sq", "rdg", "hydro", "projection")


def _centres(xyz: Any) -> np.ndarray:
    a = np.ascontiguousarray(np.asarray(xyz), dtype=np.float64)
    if a.ndim != 2 or a.shape[1] != 3:
        raise ValueError(f"xyz must have the shape (N, 3), not {a.shape}")
    if a.shape[0] == 0:
        raise ValueError("xyz holds no monomer")
    return a


def _positive(name: str, value: Any, integer: bool = False) -> Union[int, float]:
    kind = numbers.Integral if integer else numbers.Real
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, kind):
        raise TypeError(f"{name} = {value!r}: must be a {'whole' if integer else 'real'} number")
    if not np.isfinite(value) or value <= 0:
        raise ValueError(f"{name} = {value!r}: must be a positive finite number")
    return int(value) if integer else float(value)


def _length(name: str, text: Any) -> tuple:
    if not isinstance(text, str):
        raise TypeError(f"{name} = {text!r}: must be a length with its unit, such as '15nm'")
    try:
        return _core.parse_length(text)
    except ValueError as e:
        raise ValueError(f"{name} = {text!r}: {e}") from None


def _arrays(value: Any, key: str = "") -> Any:
    """Lists of numbers (None for an undefined one) as float64 arrays; the
    warnings stay a list of strings."""
    if isinstance(value, dict):
        return {k: _arrays(v, k) for k, v in value.items()}
    if isinstance(value, list) and key != "warnings":
        return np.array([np.nan if v is None else v for v in value], dtype=np.float64)
    return value


def _optics(request: dict, wavelength: Any, index: Any, e_m: Any, f_m: Any, df: Any,
            radius_metres: Optional[float]) -> None:
    if radius_metres is None:
        raise ValueError("rdg needs monomer_radius (the size parameter needs the monomer's size)")
    if wavelength is None:
        raise ValueError("rdg needs wavelength, such as '532nm'")
    request["wavelength"] = _length("wavelength", wavelength)[2] / radius_metres
    if index is not None and (e_m is not None or f_m is not None):
        raise ValueError("index and e_m/f_m give the same thing: give one of them")
    if index is not None:
        m = complex(index) if not isinstance(index, (tuple, list)) else complex(*index)
        if not (m.real > 0 and m.imag >= 0 and np.isfinite(m.real) and np.isfinite(m.imag)):
            raise ValueError(f"index = {index!r}: the real part must be positive, the imaginary "
                             "part not negative")
        request["index"] = [m.real, m.imag]
    elif e_m is not None and f_m is not None:
        for name, v in (("e_m", e_m), ("f_m", f_m)):
            if not isinstance(v, numbers.Real) or not np.isfinite(v) or v < 0:
                raise ValueError(f"{name} = {v!r}: must be a finite number, not negative")
        request["e_m"], request["f_m"] = float(e_m), float(f_m)
    else:
        raise ValueError("rdg needs index (such as 1.6+0.6j or (1.6, 0.6)) or both e_m and f_m")
    if df is not None:
        d = _positive("df", df)
        if d > 3:
            raise ValueError(f"df = {df!r}: a fractal dimension is at most 3")
        request["df"] = d


def analyze(xyz: Any, what: Iterable[str] = ("sq", "hydro", "projection"), *,
            monomer_radius: Optional[str] = None, wavelength: Optional[str] = None,
            index: Any = None, e_m: Optional[float] = None, f_m: Optional[float] = None,
            df: Optional[float] = None, q: Optional[Sequence[float]] = None,
            q_min: Optional[float] = None, q_max: float = 10.0, q_count: int = 200,
            sq_method: str = "auto", angles: int = 181, relative_error: float = 1e-3,
            walks: Optional[int] = None, seed: int = 1, orientations: int = 100,
            threads: int = 0, radii: Optional[Sequence[float]] = None) -> dict:
    """The analyses of one aggregate, as ``aggtool analyze --json`` gives
    them for a file (less ``file`` and ``file_monomer_radius``).

    Args:
        xyz: centres (N, 3) in monomer radii: a :class:`aggregate.Result`,
            the array of :func:`aggregate.read` or any array-like.
        what: any of "sq" (structure factor), "rdg" (RDG-FA optics),
            "hydro" (hydrodynamic radii, mobility), "projection".
        monomer_radius: the monomer radius with its unit ("15nm"): every
            length of the answer in that unit (q in its inverse).
        wavelength, index, e_m, f_m, df: rdg: the wavelength with its unit
            ("532nm", needs monomer_radius), the refractive index (complex
            or (re, im)) or E(m) and F(m), and Df of the closed forms
            (default: the quality record's pair-count estimate).
        q, q_min, q_max, q_count, sq_method: sq: the q values in inverse
            monomer radii (or q_count log-spaced from q_min, default q Rg =
            0.01, to q_max), "auto", "exact" or "histogram".
        angles: rdg: angles of the curves, 0 to 180 degrees.
        relative_error, walks, seed: hydro: the walk-on-spheres capacitance
            to that relative standard error, or exactly ``walks`` walks.
        orientations: projection (and hydro's free-molecular diameter).
        threads: 0 for every core; the results do not depend on it.
        radii: one radius per monomer (monomer radii) for hydro and
            projection (by default a polydisperse Result's own); sq and rdg
            take equal monomers.

    Raises:
        ValueError, TypeError: an argument the analyses refuse, named.
    """
    names = [what] if isinstance(what, str) else list(what)
    for w in names:
        if w not in _WHAT:
            raise ValueError(f"what: {w!r} is none of {', '.join(_WHAT)}")
    request: dict = {"what": names, "q_max": _positive("q_max", q_max),
                     "q_count": _positive("q_count", q_count, True), "sq_method": sq_method,
                     "angles": _positive("angles", angles, True),
                     "relative_error": _positive("relative_error", relative_error),
                     "seed": int(seed), "orientations": _positive("orientations", orientations, True),
                     "threads": int(threads)}
    if sq_method not in ("auto", "exact", "histogram"):
        raise ValueError(f"sq_method = {sq_method!r}: auto, exact or histogram")
    if q is not None:
        request["q"] = [float(v) for v in np.asarray(q, dtype=np.float64).ravel()]
    if q_min is not None:
        request["q_min"] = _positive("q_min", q_min)
        if request["q_min"] >= request["q_max"]:
            raise ValueError(f"q_min = {q_min!r}, q_max = {q_max!r}: the q range is empty")
    if walks is not None:
        request["walks"] = _positive("walks", walks, True)
    unit, per_radius, radius_metres = "", 1.0, None
    if monomer_radius is not None:
        per_radius, unit, radius_metres = _length("monomer_radius", monomer_radius)
    if "rdg" in names:
        _optics(request, wavelength, index, e_m, f_m, df, radius_metres)
    elif any(v is not None for v in (wavelength, index, e_m, f_m, df)):
        raise ValueError("wavelength, index, e_m, f_m and df are used only by what='rdg'")
    if radii is None:
        radii = getattr(xyz, "radii", None)  # a polydisperse aggregate.Result's own
    r = None if radii is None else np.ascontiguousarray(np.asarray(radii, dtype=np.float64).ravel())
    text = _core.analyze(_centres(xyz), r, json.dumps(request), unit, float(per_radius))
    return _arrays(json.loads(text))


def structure_factor(xyz: Any, **options: Any) -> dict:
    """S(q) (S(0) = 1), the intensity S(q) P(qa), the Guinier and power-law
    fits: the ``structure_factor`` of :func:`analyze` with what="sq"."""
    return analyze(xyz, ("sq",), **options)["structure_factor"]


def rdg_optics(xyz: Any, wavelength: str, monomer_radius: str, **options: Any) -> dict:
    """RDG-FA cross-sections, albedo, asymmetry, the curves by angle and the
    closed forms: the ``rdg`` of :func:`analyze` with what="rdg"."""
    return analyze(xyz, ("rdg",), wavelength=wavelength, monomer_radius=monomer_radius,
                   **options)["rdg"]


def hydrodynamics(xyz: Any, **options: Any) -> dict:
    """Kirkwood-Riseman and Hubbard-Douglas radii, mobility diameters: the
    ``hydrodynamics`` of :func:`analyze` with what="hydro"."""
    return analyze(xyz, ("hydro",), **options)["hydrodynamics"]


def projection(xyz: Any, **options: Any) -> dict:
    """Orientation-averaged projected area, lengths, projected Rg, box
    counting: the ``projection`` of :func:`analyze` with what="projection"."""
    return analyze(xyz, ("projection",), **options)["projection"]


def radii(xyz: Any, **options: Any) -> dict:
    """Rg, solid-sphere Rg, volume-equivalent and characteristic radii,
    porosity."""
    return analyze(xyz, (), **options)["radii"]


def area_law(n: Sequence[float], area_ratio: Sequence[float]) -> dict:
    """The fit N = k_a (A_a / A_p)^alpha over an ensemble (one point per
    aggregate: N and A_a / A_p, the ``projection``'s
    ``area_over_monomer``), with 95 % intervals; ``valid`` False and
    ``problem`` saying why when it cannot be fitted (fewer than three
    sizes)."""
    return json.loads(_core.area_law([float(v) for v in n], [float(v) for v in area_ratio]))
