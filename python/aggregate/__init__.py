"""Random fractal aggregates of equal touching spheres, as numpy arrays.

The aggregates are those of the console program ``aggregate``, bit for bit:
the same settings, seed included, give the same 32-bit coordinates, and
:func:`write` writes the same bytes as the console program's coordinate
file. A monomer has radius 1; two monomers touch at centre distance 2. Every
cluster of N monomers formed while an aggregate grows has the radius of
gyration of the fractal law Rg(N) = 2 (N/kf)^(1/Df), in monomer radii.
With ``precision="refined"`` the same procedures run in double precision:
float64 coordinates whose contacts hold to 1e-5 at every size.
The growth models (``mode="bpca"``, ``"bcca"``, ``"dla"``, ``"dlca"``,
``"rlca"``) grow reference morphologies whose Df emerges from the process
instead (no kf or Df is given), in float64.

>>> import aggregate
>>> r = aggregate.build(1000, kf=4.5, df=1.8, seed=7)
>>> r.xyz.shape, r.xyz.dtype
((1000, 3), dtype('float32'))
>>> aggregate.report(r)["verdict"]
'ok'

Functions: :func:`build`, :func:`batch`, :func:`report`, :func:`read`,
:func:`write`, :func:`coordinate_text`.
"""

from __future__ import annotations

import decimal
import json
import numbers
import os
import re
import sys
import threading
import warnings
from dataclasses import dataclass, field, fields
from typing import Any, Iterable, List, Optional, Union

import numpy as np

from . import _core
from . import analysis  # noqa: F401  (aggregate.analysis)

__all__ = [
    "build",
    "batch",
    "report",
    "read",
    "write",
    "coordinate_text",
    "Result",
    "Settings",
    "CoordinateFileError",
    "capacity",
    "__version__",
    "export_for_solver",
    "SOLVER_FORMATS",
]

__version__: str = _core.version()

#: Largest aggregate and largest sample, in monomers.
capacity: int = _core.capacity

_INT32_MAX = 2147483647

class CoordinateFileError(OSError):
    """A coordinate file that cannot be read: missing, unreadable, empty,
    truncated or malformed.

    ``str(error)`` is ``"FILE:LINE: reason"`` (``"FILE: reason"`` when the
    whole file is at fault). Attributes: ``filename``, ``line`` (1-based; 0
    for the whole file) and ``reason``.
    """

    def __init__(self, filename: str, line: int, reason: str, description: str):
        super().__init__(description)
        self.filename = filename
        self.line = line
        self.reason = reason

    def __str__(self) -> str:
        return self.args[0]


@dataclass(frozen=True, repr=False)
class Settings:
    """The settings of a build as it used them.

    ``kf`` and ``df`` are the shortest decimals of the 32-bit floats the
    build used (``numpy.float32(settings.kf)`` is that float; given to
    :func:`build` again, they give the same aggregate); ``nsamp`` is at
    least ``npart``; ``mode`` is ``"cca"``, ``"pca"``, ``"chain"`` or a
    growth model (``"bpca"``, ``"bcca"``, ``"dla"``, ``"dlca"``,
    ``"rlca"``); ``precision`` is ``"reference"`` (the console program's
    arithmetic, 32-bit coordinates) or ``"refined"`` (the same in double
    precision; every growth model's). ``kf`` is always of the diameter
    convention (the float the build took); ``kf_given`` is kf as it was
    given, in ``kf_convention`` (``"diameter"``, or ``"radius"``: kf =
    kf_given 2^Df).

    A growth model's settings have no sample or law (``nsamp``, ``kf``,
    ``df``, ``kf_convention`` and ``kf_given`` are None) but the
    parameters it reads: ``step`` (dla, dlca, rlca), ``volume_fraction``
    or ``box_side`` (dlca, rlca: the one given), ``sticking`` (rlca),
    ``clusters`` and ``max_moves`` (dlca, rlca); the others are None.

    ``radii`` is the monomers' radii: ``"equal"`` (not shown by repr), or
    the distribution of polydisperse monomers as described
    (``"lognormal:1.3"``, ``"normal:1,0.2"``, ``"list:FILE"``; their
    precision is ``"refined"``).
    """

    npart: int
    nsamp: Optional[int]
    kf: Optional[float]
    df: Optional[float]
    mode: str
    seed: int
    precision: str = "reference"
    kf_convention: Optional[str] = "diameter"
    kf_given: Optional[float] = None
    step: Optional[float] = None
    volume_fraction: Optional[float] = None
    box_side: Optional[float] = None
    sticking: Optional[float] = None
    clusters: Optional[int] = None
    max_moves: Optional[int] = None
    radii: str = "equal"

    def __post_init__(self) -> None:
        if self.kf_given is None:  # given in the diameter convention: kf itself
            object.__setattr__(self, "kf_given", self.kf)

    def __repr__(self) -> str:
        # The settings that apply: a tunable mode's have no growth
        # parameter, a growth model's no sample or law.
        shown = [f"{f.name}={getattr(self, f.name)!r}" for f in fields(self)
                 if getattr(self, f.name) is not None
                 and not (f.name == "radii" and self.radii == "equal")]
        return f"Settings({', '.join(shown)})"


@dataclass(frozen=True, eq=False)
class Result:
    """One aggregate and what its build reported.

    Attributes:
        xyz: array of shape (N, 3), the centres of the monomers in monomer
            radii, centred on their centroid: float32 for the reference
            precision, exactly the values of the console program's
            coordinate file for the same settings; float64 for the refined
            one (``settings.precision`` says which made it).
        merges_not_combined: merges whose trials all failed, so that the
            two clusters were joined as the last trial left them (the
            console program's lines " clusters were not combined").
        misfits: failed passes of monomer sticking (the console program's
            "+particle ... does not fit." messages).
        passes: passes started (a cluster-cluster pass that ends without a
            cluster of exactly npart monomers is dropped and started again).
        settings: the settings as the build used them.
        moves, misses: a growth model's steps of the walks (or lines drawn,
            bpca and bcca) and lines that missed (or contacts that did not
            stick, rlca); 0 for the tunable modes.
        radii: for polydisperse monomers (``settings.radii`` other than
            "equal"), the radius of each monomer in the order of ``xyz``, a
            float64 array of shape (N,); None for equal spheres (radius 1).
            A polydisperse aggregate's lengths, ``xyz`` and ``radii``
            alike, are in units of a_g, the geometric mean radius of the
            distribution.
        radius_unit: a_g in the unit of the distribution's parameters (of
            ``normal:15,3`` in nm: about 14.7 nm); 1 for equal spheres and
            for lognormal radii.

    ``numpy.asarray(result)`` is ``result.xyz``; ``len(result)`` is N.
    """

    xyz: np.ndarray
    merges_not_combined: int
    misfits: int
    passes: int
    settings: Settings
    moves: int = 0
    misses: int = 0
    radii: Optional[np.ndarray] = None
    radius_unit: float = 1.0
    _distribution: Any = field(default=None, repr=False, compare=False)

    @property
    def n(self) -> int:
        """Monomers in the aggregate."""
        return int(self.xyz.shape[0])

    def __len__(self) -> int:
        return self.n

    def __array__(self, dtype: Any = None, copy: Optional[bool] = None) -> np.ndarray:
        if dtype is None or np.dtype(dtype) == self.xyz.dtype:
            return self.xyz
        return self.xyz.astype(dtype)

    def __repr__(self) -> str:
        growth = (f", moves={self.moves}, misses={self.misses}"
                  if self.settings.mode in _GROWTH_MODELS else "")
        unit = "" if self.radii is None else f", radius_unit={self.radius_unit}"
        return (
            f"Result(n={self.n}, merges_not_combined={self.merges_not_combined}, "
            f"misfits={self.misfits}, passes={self.passes}{growth}, settings={self.settings}{unit})"
        )


# ---------------------------------------------------------------- settings


def _integer(name: str, value: Any) -> int:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} = {value!r}: must be an integer")
    return int(value)


def _seed(value: Any) -> int:
    v = _integer("seed", value)
    if abs(v) > _INT32_MAX:
        raise ValueError(f"seed = {v}: its magnitude must be at most {_INT32_MAX}")
    return v


def _threads(value: Any) -> int:
    return _integer("threads", value)


def _precision(value: Any) -> Any:
    p = _core.precision_of(value) if isinstance(value, str) else None
    if p is None:
        raise ValueError(f"precision = {value!r}: must be 'reference' (the console program's "
                         "arithmetic) or 'refined' (the same in double precision)")
    return p


def _kf_convention(value: Any) -> Any:
    c = _core.kf_convention_of(value) if isinstance(value, str) else None
    if c is None:
        raise ValueError(f"kf_convention = {value!r}: must be 'diameter' (Rg = 2 (N/kf)^(1/Df), "
                         "the console program's) or 'radius' (Rg = (N/kf)^(1/Df))")
    return c


def _mode(value: Any) -> Any:
    if isinstance(value, str):
        m = _core.mode_of_name(value.lower())
        if m is None or value.lower() not in ("cca", "pca", "chain") + _GROWTH_MODELS:
            raise ValueError(
                f"mode = {value!r}: must be 'cca' (cluster-cluster), 'pca' "
                "(particle-cluster), 'chain', or the console program's number "
                "(0, positive, negative); or a growth model: 'bpca', 'bcca', 'dla', "
                "'dlca', 'rlca'"
            )
        return m
    v = _integer("mode", value)
    if abs(v) > _INT32_MAX:
        raise ValueError(f"mode = {v}: the console program's numbers are 32-bit")
    return _core.mode_of_number(v)


def _real32(name: str, value: Any) -> np.float32:
    """The 32-bit float of a setting, the one the console program reads from
    the same number written as text: a Python float goes through its
    shortest decimal form (repr), so 1.3 gives the float nearest to 1.3
    itself; a numpy float32 is taken as it is; a str or Decimal is read as
    the console program reads its settings (4.5, 45e-1, 4.5D0 ...)."""
    if isinstance(value, np.float32):
        return value
    if isinstance(value, (str, decimal.Decimal)):
        text = str(value).strip()
    elif isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} = {value!r}: must be a real number")
    elif isinstance(value, numbers.Integral):
        text = str(int(value))
    else:
        text = repr(float(value))
    v = _core.real32(text)
    if v is None:
        raise ValueError(f"{name} = {value!r}: not a real number")
    return np.float32(v)


#: The growth models' names, and their parameters (each model reads some).
_GROWTH_MODELS = ("bpca", "bcca", "dla", "dlca", "rlca")
_GROWTH_PARAMETERS = ("step", "volume_fraction", "box_side", "sticking", "clusters",
                      "max_moves")
_INT64_MAX = 9223372036854775807


def _is_growth_model(mode: Any) -> bool:
    return isinstance(mode, str) and mode.lower() in _GROWTH_MODELS


def _growth_value(name: str, value: Any) -> Any:
    if name not in ("clusters", "max_moves"):
        return _real64(name, value)
    v = _integer(name, value)
    if abs(v) > (_INT32_MAX if name == "clusters" else _INT64_MAX):
        raise ValueError(f"{name} = {v}: out of range")
    return v


def _growth_settings(s: Any, tunable: dict, precision: Any, growth: dict) -> None:
    """A growth model's parameters into s.growth, those it reads only: a
    setting of the tunable modes (kf, df, nsamp, kf_convention, the
    reference precision) or a parameter the model does not read raises
    ValueError, as aggtool refuses it."""
    for name, value in tunable.items():
        if value is not None:
            raise ValueError(_core.growth_setting_refusal(s.mode, f"{name} = {value!r}"))
    if precision is not None and _precision(precision) == _core.Precision.reference:
        raise ValueError(_core.growth_setting_refusal(s.mode, f"precision = {precision!r}"))
    if "box_side" in growth and "volume_fraction" in growth:
        raise ValueError(_core.box_and_fraction_refusal("box_side", "volume_fraction"))
    for name, value in growth.items():
        if not _core.growth_reads(s.mode, name):
            raise ValueError(_core.growth_unread_refusal(s.mode, name, f"{name} = {value!r}"))
        setattr(s.growth, name, _growth_value(name, value))
    s.nsamp = 0  # no sample: npart


def _radii(value: Any) -> Any:
    if not isinstance(value, str):
        raise TypeError(f"radii = {value!r}: must be a description such as 'lognormal:1.3', "
                        "'normal:1,0.2', 'list:FILE' or 'equal'")
    return _core.radii_of(value)


def _settings(npart: Any, kf: Any, df: Any, mode: Any, nsamp: Any, precision: Any,
              threads: Any, seed: Any = 0, kf_convention: Any = None,
              growth: Optional[dict] = None, radii: Any = "equal") -> Any:
    """The library's settings of a build from the arguments (the one place
    where they are converted), checked by the library's rules: ValueError
    or TypeError naming the first bad one. Returns the checked settings
    (kf in the diameter convention) and kf as given with its convention
    (None for a growth model). ``growth`` holds the growth parameters
    given (None for those not given)."""
    given_growth = {k: v for k, v in (growth or {}).items() if v is not None}
    if _is_growth_model(mode):
        return _growth_model_settings(npart, kf, df, mode, nsamp, precision, threads, seed,
                                      kf_convention, given_growth, radii)
    s = _core.Settings()
    s.npart = _integer("npart", npart)
    s.nsamp = s.npart if nsamp is None else _integer("nsamp", nsamp)
    s.kf = float(_real32("kf", kf))
    s.df = float(_real32("df", df))
    s.mode = _mode(mode)
    s.precision = _precision("reference" if precision is None else precision)
    s.threads = _threads(threads)
    s.seed = _seed(seed)
    s.kf_convention = _kf_convention("diameter" if kf_convention is None else kf_convention)
    s.radii = _radii(radii)
    for name in given_growth:
        raise ValueError(_core.growth_unread_refusal(s.mode, name,
                                                     f"{name} = {given_growth[name]!r}"))
    for name in ("npart", "nsamp", "threads"):
        if abs(getattr(s, name)) > _INT32_MAX:
            raise ValueError(f"{name} = {getattr(s, name)}: out of range")
    given = (float(str(np.float32(s.kf))), _core.kf_convention_name(s.kf_convention))
    return _core.check(s), given


def _growth_model_settings(npart: Any, kf: Any, df: Any, mode: Any, nsamp: Any, precision: Any,
                           threads: Any, seed: Any, kf_convention: Any, growth: dict,
                           radii: Any = "equal") -> Any:
    s = _core.Settings()
    s.npart = _integer("npart", npart)
    s.mode = _mode(mode)
    s.radii = _radii(radii)  # a growth model builds equal spheres: check() refuses others
    s.threads = _threads(threads)
    s.seed = _seed(seed)
    _growth_settings(s, {"kf": kf, "df": df, "nsamp": nsamp, "kf_convention": kf_convention},
                     precision, growth)
    for name in ("npart", "threads"):
        if abs(getattr(s, name)) > _INT32_MAX:
            raise ValueError(f"{name} = {getattr(s, name)}: out of range")
    return _core.check(s), None


def _described(s: Any, seed: int, given: Any) -> Settings:
    """The settings a result reports: kf and Df as the shortest decimals
    of their floats, kf as given with its convention; a growth model's
    parameters in effect."""
    if given is None:
        return Settings(s.npart, None, None, None, _core.mode_name(s.mode), seed,
                        _core.precision_name(s.precision), None, None,
                        **_core.growth_in_effect(s))
    kf = float(str(np.float32(s.kf)))
    return Settings(s.npart, s.nsamp, kf, float(str(np.float32(s.df))),
                    _core.mode_name(s.mode), seed, _core.precision_name(s.precision),
                    given[1], given[0], radii=_core.radii_name(s.radii))


# ------------------------------------------------------------------ builds

# One workspace per thread for build(), made on the thread's first build
# and kept for its later ones (a build never depends on what was built
# before it). batch() runs on threads of its own, each with a workspace.
_local = threading.local()


def _workspace() -> Any:
    ws = getattr(_local, "workspace", None)
    if ws is None:
        ws = _local.workspace = _core.Workspace()
    return ws


def _result(s: Any, seed: int, built: Any, given: Any) -> Result:
    xyz, merges, misfits, passes, moves, misses, radii, unit = built
    return Result(xyz, int(merges), int(misfits), int(passes), _described(s, seed, given),
                  int(moves), int(misses), radii, float(unit),
                  s.radii if radii is not None else None)


def _on_main_thread() -> bool:
    return threading.current_thread() is threading.main_thread()


def build(npart: int, kf: Union[float, str, None] = None, df: Union[float, str, None] = None,
          mode: Union[str, int] = "cca", seed: int = 12345, nsamp: Optional[int] = None,
          precision: Optional[str] = None, threads: int = 1,
          kf_convention: Optional[str] = None, *, step: Optional[float] = None,
          volume_fraction: Optional[float] = None, box_side: Optional[float] = None,
          sticking: Optional[float] = None, clusters: Optional[int] = None,
          max_moves: Optional[int] = None, radii: str = "equal") -> Result:
    """Builds one aggregate of ``npart`` monomers.

    Args:
        npart: monomers of the aggregate, 1 to :data:`capacity` (80000).
        kf: prefactor of the law Rg = 2 (N/kf)^(1/Df) (monomer radii, kf
            against the monomer diameter: kf = kf' 2^Df for a kf' of the
            radius convention). Read to a 32-bit float as the console
            program reads it: ``1.3`` gives the float nearest to 1.3; a
            ``str`` such as ``"4.5D0"`` is read as the console program
            reads its settings file; a ``numpy.float32`` is used as it is.
        df: fractal dimension Df, read in the same way.
        mode: ``"cca"`` cluster-cluster aggregation (clusters picked at
            random in pairs are joined until one of exactly npart monomers
            forms), ``"pca"`` particle-cluster aggregation (one cluster
            grows by one monomer at a time), ``"chain"`` a straight chain
            along x; or the console program's number (0, positive,
            negative). Or a growth model, whose Df emerges from the growth
            (no kf, Df, nsamp or kf_convention; float64 coordinates):
            ``"bpca"`` ballistic particle-cluster, ``"bcca"`` ballistic
            cluster-cluster, ``"dla"`` diffusion-limited particle-cluster,
            ``"dlca"`` diffusion-limited and ``"rlca"`` reaction-limited
            cluster-cluster aggregation in a periodic box
            (docs/growth-models.md).
        seed: seed of the random generator; a seed and its negative give
            the same aggregate. Magnitude at most 2147483647.
        nsamp: monomers of the sample that cluster-cluster aggregation pairs
            clusters from; None means npart; npart to 80000. A larger
            sample than npart (npart >= 3) makes every pass that does not
            end on exactly npart monomers start again: such a build may
            take very long. Ctrl-C stops a build on the main thread.
        precision: ``"reference"`` (None, the default, for the tunable
            modes), the console program's arithmetic in
            32-bit floats, bit for bit; or ``"refined"``, the same draws,
            candidates and rules with every real quantity of the sticking
            a double: every monomer within 1e-5 of contact and no pair
            closer than 2 - 1e-5 at every size (the reference loosens as
            particle-cluster aggregates grow), reproducible bit for bit as
            well but not the console program's bytes. The growth models
            build in doubles only ("reference" is refused for them).
        threads: threads the build may use, its own included: the merges
            of a cluster-cluster build then test their trials side by side
            (worth it for large aggregates with kf near 1.3). The result is
            the same for every value; 1 to 1024.
        kf_convention: ``"diameter"`` (the default, the console
            program's: Rg = 2 (N/kf)^(1/Df)) or ``"radius"`` (kf is kf' of
            Rg = (N/kf')^(1/Df), much of the soot literature's: the build
            takes kf = kf' 2^Df, formed once in double and rounded to its
            float). ``result.settings.kf`` is the diameter convention's,
            ``kf_given`` the value given. None means ``"diameter"``.
        step: dla, dlca, rlca: the straight steps taken where another
            monomer is closer than a step, in monomer radii, (0, 2]
            (default 1).
        volume_fraction: dlca, rlca: the share of the periodic box's
            volume that the monomers fill, (0, 0.38) (default 1e-3).
        box_side: dlca, rlca: the box's side in monomer radii, instead of
            ``volume_fraction``.
        sticking: rlca: the probability that a contact sticks, (0, 1]
            (default 0.01).
        clusters: dlca, rlca: the run ends when this many clusters are
            left, 1 to npart (default 1); the result then holds them all.
        max_moves: dlca, rlca: moves after which a run that has not
            finished raises RuntimeError; 0 (the default): 20000 a monomer,
            divided by ``sticking`` for rlca.
        radii: the monomers' radii (the tunable modes): ``"equal"``
            (radius 1, the default), or polydisperse monomers drawn from
            ``"lognormal:SIGMA_G"`` (geometric standard deviation at least
            1), ``"normal:MEAN,SD"`` (truncated to positive radii) or
            ``"list:FILE"`` (the radii of a file, drawn with replacement).
            They are built in double precision with every contact at the
            sum of the two radii and the law of the mass-weighted Rg, in
            units of a_g, the distribution's geometric mean radius; the
            radii come from a stream of their own seeded by ``seed``
            (docs/polydisperse.md). ``result.radii`` holds them.

    Returns:
        A :class:`Result`: ``xyz`` (float32 for the reference precision,
        float64 for the refined one and the growth models; shape (N, 3))
        and the counts of the build's messages (``moves`` and ``misses``
        of a growth model).

    Raises:
        ValueError: a setting out of range, or kf or Df not a positive
            finite number in the pairing modes; a growth parameter given
            to a mode that does not read it, or kf, Df, nsamp or
            kf_convention given to a growth model; the message names the
            setting and its value.
        TypeError: a setting of the wrong type (kf or Df None in a
            tunable mode).
        MemoryError: the workspace of the build could not be allocated.
        RuntimeError: a growth model's run did not finish within
            ``max_moves`` (or its box could not be filled).

    The build runs without the interpreter lock: other Python threads go on
    meanwhile, and builds on several threads run at the same time (each
    thread keeps a workspace of its own).
    """
    growth = dict(step=step, volume_fraction=volume_fraction, box_side=box_side,
                  sticking=sticking, clusters=clusters, max_moves=max_moves)
    s, given = _settings(npart, kf, df, mode, nsamp, precision, threads, seed, kf_convention,
                         growth, radii)
    built = _core.build(_workspace(), s, _on_main_thread())
    return _result(s, s.seed, built, given)


def _share_cores(s: Any, at_once: int, asked: Optional[int], cores: int) -> int:
    """Builds at once, and s.threads, cut to the cores free to the process.

    A request beyond them (workers given, or threads) is named in a
    RuntimeWarning; the results do not depend on the cut.
    """
    jobs, threads, cut = _core.share_cores(at_once, s.threads, cores)
    if cut and (asked is not None or threads < s.threads):
        request = (f"workers = {asked}" if asked is not None else "workers = None") + \
            f" with threads = {s.threads}"
        warnings.warn(f"{request} asks for {at_once * s.threads} threads and {cores} "
                      f"core{'s are' if cores != 1 else ' is'} free to this process: building "
                      f"{jobs} at once, {threads} thread{'s' if threads != 1 else ''} each",
                      RuntimeWarning, stacklevel=3)
    s.threads = threads
    return jobs


def _interactive() -> bool:
    """Standard error on a terminal, or a notebook's kernel."""
    try:
        if sys.stderr is not None and sys.stderr.isatty():
            return True
    except (AttributeError, ValueError):
        pass
    shell = sys.modules.get("IPython")
    if shell is not None:
        ip = getattr(shell, "get_ipython", lambda: None)()
        return ip is not None and type(ip).__name__ == "ZMQInteractiveShell"
    return False


def _progress_bar(total: int, progress: Optional[bool]) -> Any:
    show = _interactive() if progress is None else bool(progress)
    if not show:
        return None
    try:
        if "ipykernel" in sys.modules:
            from tqdm.auto import tqdm
        else:
            from tqdm import tqdm
    except ImportError:
        if progress:
            warnings.warn("the progress bar needs tqdm (Debian: python3-tqdm)", stacklevel=3)
        return None
    return tqdm(total=total, unit="aggregate", desc="batch", file=sys.stderr)


def batch(seeds: Iterable[int], npart: int, kf: Union[float, str, None] = None,
          df: Union[float, str, None] = None, mode: Union[str, int] = "cca", *,
          nsamp: Optional[int] = None, workers: Optional[int] = None,
          progress: Optional[bool] = None, precision: Optional[str] = None, threads: int = 1,
          kf_convention: Optional[str] = None, step: Optional[float] = None,
          volume_fraction: Optional[float] = None, box_side: Optional[float] = None,
          sticking: Optional[float] = None, clusters: Optional[int] = None,
          max_moves: Optional[int] = None, radii: str = "equal") -> List[Result]:
    """Builds one aggregate for each seed, on ``workers`` threads.

    Every result is the one :func:`build` gives for its seed with the same
    settings, whatever the number of workers and the order in which the
    builds finish; the list is in the order of ``seeds``.

    Args:
        seeds: the seeds, e.g. ``range(1, 201)``.
        npart, kf, df, mode, nsamp, precision, kf_convention, step,
            volume_fraction, box_side, sticking, clusters, max_moves, radii:
            as for :func:`build` (each result with its radii).
        workers: threads, each with a workspace of its own, each taking
            the next seed when it is done; None means one per core free to
            the process (its CPUs within its control groups' quota) over
            ``threads`` (never more than one per seed). Workers times
            threads never exceed those cores: a request beyond them is cut,
            with a RuntimeWarning.
        progress: a progress bar (tqdm) on standard error; None shows it
            when standard error is a terminal or in a notebook.
        threads: threads of each build, as for :func:`build` (the workers
            already build side by side: more pays for few large builds).

    Raises:
        ValueError, TypeError: as for :func:`build`, or for a bad seed or
            number of workers, before anything is built.
        MemoryError: a worker's workspace could not be allocated.
        RuntimeError: the system refused a worker's thread (the message says
            which), or a growth model's run did not finish within
            ``max_moves``; the builds in progress end first.

    The workers run without the interpreter lock, from start to end: other
    Python threads go on meanwhile, and the calling thread only wakes every
    100 ms to move the progress bar. Ctrl-C (KeyboardInterrupt) stops every
    build within one merge and returns nothing.
    """
    growth = dict(step=step, volume_fraction=volume_fraction, box_side=box_side,
                  sticking=sticking, clusters=clusters, max_moves=max_moves)
    s, given = _settings(npart, kf, df, mode, nsamp, precision, threads, 0, kf_convention,
                         growth, radii)
    seed_list = [_seed(seed) for seed in seeds]
    cores = _core.cores_free()
    asked = workers
    if workers is None:
        workers = max(1, cores // s.threads)
    else:
        workers = _integer("workers", workers)
        if not 1 <= workers <= 1024:
            raise ValueError(f"workers = {workers}: must be between 1 and 1024")
        budget = _core.thread_budget()
        if workers * s.threads > budget:
            raise ValueError(f"workers = {workers}: with threads = {s.threads} that is "
                             f"{workers * s.threads} threads; this process may start at most "
                             f"{budget}")
    if not seed_list:
        return []
    at_once = _share_cores(s, min(workers, len(seed_list)), asked, cores)
    bar = _progress_bar(len(seed_list), progress)
    try:
        done = None
        if bar is not None:
            def done(count: int) -> None:
                bar.update(count - bar.n)
        built = _core.batch(seed_list, s, at_once, done, _on_main_thread())
    finally:
        if bar is not None:
            bar.close()
    return [_result(s, seed, b, given) for seed, b in zip(seed_list, built)]


# ------------------------------------------------------- coordinate files


def _xyz(xyz: Any, dtype: Any) -> np.ndarray:
    a = np.ascontiguousarray(np.asarray(xyz), dtype=dtype)
    if a.ndim != 2 or a.shape[1] != 3:
        raise ValueError(f"xyz must have the shape (N, 3), not {a.shape}")
    return a


def _is_float32(xyz: Any) -> bool:
    return np.asarray(xyz).dtype == np.float32


def _spheres(xyz: Any, radii: Any) -> Any:
    """The radii to write beside xyz, with their distribution and unit: a
    polydisperse :class:`Result`'s own, or those given (a distribution
    "equal" and unit 1 then); None for equal spheres."""
    if radii is None and isinstance(xyz, Result) and xyz.radii is not None:
        return xyz.radii, xyz._distribution, xyz.radius_unit
    if radii is None:
        return None
    r = np.ascontiguousarray(np.asarray(radii, dtype=np.float64).ravel())
    return r, _core.Radii(), 1.0


def coordinate_text(xyz: Any, radii: Any = None) -> str:
    """The coordinate file of the centres ``xyz`` (shape (N, 3)) as the
    console program writes it: one 60-character record per monomer
    (``"  1."``, x, y and z with six decimals in 14 columns each, then
    ``"  1.000"`` twice), each ended by CR LF.

    Each coordinate is its exact value rounded to six decimals, halves
    away from zero: of the 32-bit float for a float32 array (as the console
    program writes its floats), of the double for any other (a refined
    :class:`Result`'s float64 coordinates; a float64 array of float32
    values gives the same bytes as the float32 array).

    Monomers of their own radii (a polydisperse :class:`Result`, or
    ``radii`` given, one per centre) are written as the extended XYZ file
    that ``aggtool batch --radii`` writes: a count line, the comment line
    ``Properties=species:S:1:pos:R:3:radius:R:1 pbc="F F F"
    monomer_radius=1 radii="lognormal:1.3" a_g=1``, then ``X x y z a`` per
    monomer, every number the shortest decimal of its double.
    """
    spheres = _spheres(xyz, radii)
    if spheres is not None:
        r, distribution, unit = spheres
        return _core.sized_coordinate_text(_xyz(xyz, np.float64), r, distribution,
                                           unit).decode("ascii")
    if _is_float32(xyz):
        return _core.coordinate_text(_xyz(xyz, np.float32)).decode("ascii")
    return _core.coordinate_text64(_xyz(xyz, np.float64)).decode("ascii")


def write(path: Union[str, "os.PathLike[str]"], xyz: Any, radii: Any = None) -> None:
    """Writes the coordinate file of ``xyz`` (see :func:`coordinate_text`)
    to ``path``: the bytes of the console program's file for the same
    aggregate, or for monomers of their own radii (a polydisperse
    :class:`Result`, or ``radii`` given) those of ``aggtool batch
    --radii``'s file. The file is written beside ``path`` under a temporary
    name and renamed over it once complete, so ``path`` holds either its
    old contents or the whole new file.

    Raises:
        OSError: the file could not be written (the message names it).
        ValueError: radii that are not one positive number per centre.
    """
    spheres = _spheres(xyz, radii)
    if spheres is not None:
        r, distribution, unit = spheres
        _core.write_sized(os.fsencode(path), _xyz(xyz, np.float64), r, distribution, unit)
        return
    if _is_float32(xyz):
        _core.write(os.fsencode(path), _xyz(xyz, np.float32))
    else:
        _core.write64(os.fsencode(path), _xyz(xyz, np.float64))


def _raise_file_error(err: Any) -> None:
    file, line, reason, description = err
    raise CoordinateFileError(os.fsdecode(file), int(line), reason, description)


def read(path: Union[str, "os.PathLike[str]"], *, as_written: bool = False,
         radii: bool = False) -> Any:
    """Reads the centres of a coordinate file: the console program's layout
    (fixed columns, CR LF or LF) or an extended XYZ file, told apart by
    content.

    An extended XYZ file may give its unit of length: ``monomer_radius=R``
    on its comment line, or a radius column (what ``aggtool export
    --radius R`` writes, R = 15 for nanometres and monomers of 15 nm).

    Returns:
        float64 array of shape (N, 3): the centres in monomer radii (the
        file's numbers divided by its monomer radius; as written for the
        console program's layout), each the double nearest to its text
        for a file in monomer radii (the numbers ``aggtool report`` works
        with). Writing it back with :func:`write` gives the console
        program's file again.
        With ``as_written=True``, a tuple ``(xyz, radii, monomer_radius)``
        of the file as written: the centres in its unit, the radius of
        each monomer (a float64 array, or None when the file has no radius
        column) and the monomer radius in that unit (1 when it gives none).
        With ``radii=True``, a tuple ``(xyz, radii)`` in monomer radii:
        the radius of each monomer (float64, shape (N,); all 1 for equal
        spheres), for any file, those of monomers of their own radii
        (``aggtool batch --radii``'s, in units of a_g) included.

    Raises:
        CoordinateFileError: the file is missing, not a regular file,
            unreadable, empty, truncated, malformed, beyond the readers'
            bounds (1,000,000 monomers, 256 MiB, lines of 4096 bytes,
            coordinates of 1e9 monomer radii), or (without ``as_written``
            or ``radii``) of monomers whose radii differ; the message names
            the file and line.
    """
    if radii:
        data, err = _core.read_spheres(os.fsencode(path))
        if err is not None:
            _raise_file_error(err)
        xyz, r = data
        return xyz, (np.ones(xyz.shape[0]) if r is None else r)
    if as_written:
        data, err = _core.read_as_written(os.fsencode(path))
        if err is not None:
            _raise_file_error(err)
        xyz, radii, monomer_radius, _given = data
        return xyz, radii, float(monomer_radius)
    xyz, err = _core.read(os.fsencode(path))
    if err is not None:
        if "only aggregates of monomers of one radius" in err[2]:
            file, line, reason, description = err
            err = (file, line, reason, description + " (read(path, radii=True) gives the radii too)")
        _raise_file_error(err)
    return xyz


# --------------------------------------------------------- quality record


def _real64(name: str, value: Any) -> float:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (numbers.Real, str)):
        raise TypeError(f"{name} = {value!r}: must be a real number")
    try:
        return float(value)
    except ValueError:
        raise ValueError(f"{name} = {value!r}: not a real number") from None


def report(xyz: Any, kf: Union[float, str, None] = None, df: Union[float, str, None] = None,
           tol: Optional[float] = None, *, radii: Any = None,
           distribution: Optional[str] = None) -> dict:
    """The quality record of an aggregate, as ``aggtool report --json``
    gives it for a file: the same fields, the same numbers (the tool's own
    code computes and converts them).

    Args:
        xyz: centres, shape (N, 3), in monomer radii: a :class:`Result`,
            the array of :func:`read` or any array-like (taken as float64).
        kf, df: the law Rg = 2 (N/kf)^(1/Df) to compare Rg with; both or
            neither. For a :class:`Result` of a pairing mode they default
            to the settings it was built with.
        tol: one contact tolerance in monomer radii, 0 to 1 (two monomers
            touch within 2 + tol, overlap below 2 - tol). None (the
            default): the tolerances derived from the rounding of the
            coordinates (connect, coordination, loose; docs/record.md), in
            the arithmetic of a :class:`Result`'s precision, and as for a
            reference file for other centres.

    Returns:
        A dict: ``law`` ({"kf", "df"} or None), ``precision``,
        ``tolerances_from`` ("derived" or "given"), ``n``, ``centroid``,
        ``rg``, ``rg_law``, ``rg_over_law``, ``tol`` (the connect
        tolerance), ``tolerances`` ({"connect", "coordination",
        "loose"}), ``min_distance``, ``overlapping_pairs``,
        ``max_contact_error``, ``join_tolerance``, ``contact_pairs``,
        ``pieces``, ``loose_pieces``, ``mean_coordination``,
        ``coordination_histogram``, ``gyration_eigenvalues``,
        ``morphology`` (``rg_solid``, ``kappa2``, ``a13``, ``a12``,
        ``a23``, the plateau of the local slope and, when the shape was
        judged, ``a13_bound`` and ``typical_drift``), ``fractal`` (the
        fractal-dimension fit: ``df`` with ``df_stderr``, the fit's
        standard error, ``kf`` derived from that Df, ``prefactor``, ``r``
        and ``count`` of the pair-distance curve, the fit range, the
        ``residuals`` and the local slope ``slope_r``, ``local_slope``),
        ``verdict`` ("ok" or the first rule broken: "overlap",
        "disconnected", "loose_contacts", "off_law", "elongated",
        "not_self_similar", ...), ``findings`` (every rule broken) and
        ``verdict_meaning``. A quantity that is not defined, or infinite,
        is None. It is ``aggtool report --json``'s object less ``file``
        and the law's ``from``.

    Monomers of their own radii (a polydisperse :class:`Result`, or
    ``radii`` given, one per centre, in monomer radii) get the record of
    spheres of their own radii that ``aggtool report`` gives their file:
    contacts by the gap d - a_i - a_j (the tolerances are those of the
    gaps; derived, as for every build of such monomers, in the arithmetic
    of doubles), ``min_distance`` None, Rg and the centre mass-weighted
    (mass a^3), and ``radii``: the smallest gap, the radii's mean,
    geometric mean, sigma_g, smallest and largest, and the
    Kolmogorov-Smirnov statistic ``ks`` against ``distribution`` (a
    Result's own by default) with its p-value ``ks_p`` and the bound
    ``ks_bound`` that a sample of N from it exceeds with probability
    ``ks_alpha`` (0.01); ``radii_distribution`` the description tested
    against, or None.

    A :class:`Result` is judged on its exact coordinates; a file, and so
    ``aggtool report`` of it, holds them to six decimals:
    ``report(read(path), kf, df)`` is what ``aggtool report --json --kf KF
    --df DF path`` prints for a file that no batch manifest lists.

    Raises:
        ValueError: a law that aggtool refuses (kf not a positive number,
            Df not 1 to 3), only one of kf and df, or tol outside [0, 1].
    """
    if isinstance(xyz, Result) and kf is None and df is None and xyz.settings.mode != "chain":
        kf, df = xyz.settings.kf, xyz.settings.df
    if (kf is None) != (df is None):
        given = f"kf = {kf!r}" if df is None else f"df = {df!r}"
        raise ValueError(f"{given}: the law needs both kf and df")
    law_kf = law_df = None
    if kf is not None:
        law_kf, law_df = _real64("kf", kf), _real64("df", df)
        why = _core.law_refusal(law_kf, law_df)
        if why is not None:
            # The tool names its options ("--kf -1: ..."); here they are arguments.
            raise ValueError(re.sub(r"^--(\w+) (\S+):", r"\1 = \2:", why))
    t = None
    if tol is not None:
        t = _real64("tol", tol)
        if not 0.0 <= t <= 1.0:
            raise ValueError(f"tol = {tol!r}: the contact tolerance must be between 0 and 1")
    precision = xyz.settings.precision if isinstance(xyz, Result) else None
    spheres = _spheres(xyz, radii)
    if spheres is not None:
        if distribution is None:
            distribution = xyz.settings.radii if isinstance(xyz, Result) and radii is None else ""
        return json.loads(_core.report_sized_json(_xyz(xyz, np.float64), spheres[0], law_kf,
                                                  law_df, t, distribution, precision))
    return json.loads(_core.report_json(_xyz(xyz, np.float64), law_kf, law_df, t, precision))


from .solvers import SOLVER_FORMATS, export_for_solver  # noqa: E402  (needs Result above)
