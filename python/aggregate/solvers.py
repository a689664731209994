"""Inputs of light-scattering and hydrodynamics solvers, as ``aggtool export
--to FORMAT`` writes them (docs/solvers.md): MSTM 4 and 3, CELES, DDSCAT's
sphere list and dipole target, ADDA's dipole target, ZENO's body file, in
physical units, with a geometry certificate and the declared post-steps
overlap and coat."""

from __future__ import annotations

import numbers
import os
import re
from typing import Any, Iterable, Optional, Union

import numpy as np

from . import _core

__all__ = ["export_for_solver", "SOLVER_FORMATS"]

#: The formats of :func:`export_for_solver`.
SOLVER_FORMATS = ("mstm4", "mstm3", "celes", "ddscat-spheres", "ddscat-dipoles", "adda", "zeno")


def _length(name: str, value: Any) -> Optional[str]:
    """A length with its unit: "15nm", "15 nm" or (15, "nm")."""
    if value is None:
        return None
    if isinstance(value, str):
        return value
    if isinstance(value, tuple) and len(value) == 2 and isinstance(value[1], str):
        return f"{value[0]!r} {value[1]}"
    raise TypeError(f"{name} = {value!r}: a length with its unit, such as '15nm' or (15, 'nm')")


def _indices(value: Any) -> list:
    """Refractive indices: one "RE,IM" text or complex number, or a list of
    them (one per material)."""
    items = [value] if isinstance(value, (str, numbers.Complex)) else list(value or ())
    out = []
    for m in items:
        if isinstance(m, str):
            out.append(m)
        elif isinstance(m, numbers.Complex) and not isinstance(m, bool):
            c = complex(m)
            out.append(f"{c.real!r},{c.imag!r}")
        else:
            raise TypeError(f"index = {m!r}: a refractive index 'RE,IM' or a complex number")
    return out


def _count(name: str, value: Any) -> int:
    if value is None:
        return 0
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or value < 1:
        raise ValueError(f"{name} = {value!r}: a whole number above 0")
    return int(value)


def export_for_solver(xyz: Any, path: Union[str, "os.PathLike[str]"], to: str, *,
                      monomer_radius: Any = None, wavelength: Any = None,
                      index: Union[str, complex, Iterable[Any]] = (), overlap: float = 0.0,
                      coat: Optional[str] = None, neck_material: bool = False,
                      dipoles_per_diameter: Optional[int] = None,
                      max_dipoles: Optional[int] = None, tol: float = 1e-3) -> dict:
    """Writes the input of a solver for the aggregate ``xyz``.

    Args:
        xyz: centres (N, 3) in monomer radii: a :class:`~aggregate.Result`
            (its settings and seed go into the files' headers), the array
            of :func:`~aggregate.read`, or any array-like.
        path: the main file; the others (the MSTM input file, the lines of
            ddscat.par, the sidecar ``path.json``) go beside it.
        to: one of :data:`SOLVER_FORMATS`.
        monomer_radius, wavelength: lengths with their unit ("15nm",
            (532, "nm")); every format but zeno needs both.
        index: the complex refractive index of the monomers, then of the
            coat, then of the necks ("1.6,0.6" or 1.6+0.6j, or a list).
        overlap: necking C, 0 <= C < 1: every centre distance times 1 - C.
        coat: "shell:T" (a shell of thickness T on every monomer) or
            "sphere:T" (one sphere about the aggregate), T a length with a
            unit or in monomer radii.
        neck_material, dipoles_per_diameter, max_dipoles: as the options of
            ``aggtool export`` of the same names.
        tol: contact tolerance of the geometry certificate.

    Returns:
        ``{"files": [...], "run": [lines saying how to run the solver],
        "warnings": [...]}``.

    Raises:
        ValueError: an argument the export refuses (the message names it).
        TypeError: an argument of the wrong type.
        OSError: a file could not be written (nothing is left half-written
            under its name).
    """
    from . import Result  # the package's own type, imported late to avoid a cycle
    settings = []
    if isinstance(xyz, Result):
        s = xyz.settings
        # Those that apply: a growth model has no sample or law, a tunable
        # mode no growth parameter.
        names = ("npart", "nsamp", "kf", "df", "mode", "precision", "seed", "step",
                 "volume_fraction", "box_side", "sticking", "clusters", "max_moves")
        settings = [(n, repr(v) if isinstance(v, float) else str(v))
                    for n in names for v in [getattr(s, n)] if v is not None]
    if to not in SOLVER_FORMATS:
        raise ValueError(f"to = {to!r}: one of {', '.join(SOLVER_FORMATS)}")
    if isinstance(overlap, bool) or not isinstance(overlap, numbers.Real):
        raise TypeError(f"overlap = {overlap!r}: a real number")
    a = np.ascontiguousarray(np.asarray(xyz), dtype=np.float64)
    source = "aggregate.build" if settings else "an array of centres"
    try:
        files, run, warnings = _core.export_for_solver(
            a, os.fsdecode(path), to, _length("monomer_radius", monomer_radius),
            _length("wavelength", wavelength), _indices(index), float(overlap), coat,
            bool(neck_material), _count("dipoles_per_diameter", dipoles_per_diameter),
            _count("max_dipoles", max_dipoles), float(tol), settings, source)
    except ValueError as e:
        # The export names aggtool's options ("--overlap: ..."); here they are arguments.
        raise ValueError(re.sub(r"^--([\w-]+)", lambda m: m.group(1).replace("-", "_"),
                                str(e))) from None
    return {"files": list(files), "run": list(run), "warnings": list(warnings)}
