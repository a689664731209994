"""read() and write(): the console program's coordinate layout, through
the library's writer and the tool's reader."""

import errno
import os

import numpy as np
import pytest

import aggregate

RECORD = "  1.{:14.6f}{:14.6f}{:14.6f}  1.000  1.000\r\n"


@pytest.mark.parametrize("npart,kf,df,iccmod,seed", [
    (500, 4.5, 1.8, 0, 3),
    (300, 20.0, 2.5, 1, -8),
    (2000, 4.5, 1.8, -1, 1),   # x up to about 4000
])
def test_console_files_read_and_written_back_unchanged(console, tmp_path, npart, kf, df,
                                                       iccmod, seed):
    run = console(npart, npart, kf, df, iccmod, seed)
    (tmp_path / "c.dat").write_bytes(run.out)
    xyz = aggregate.read(tmp_path / "c.dat")
    assert xyz.dtype == np.float64 and xyz.shape == (npart, 3)
    built = aggregate.build(npart, kf, df, mode=iccmod, seed=seed).xyz
    # The file holds six decimals of the 32-bit coordinates.
    assert np.abs(xyz - built).max() <= 5e-7 * (1 + np.abs(built).max())
    aggregate.write(str(tmp_path / "again.dat"), xyz)
    assert (tmp_path / "again.dat").read_bytes() == run.out


def test_written_values_are_those_of_the_layout(tmp_path):
    xyz = np.array([[0.0, -1.5, 2.25], [1234.5678, -0.0000004, 1e-3]], dtype=np.float32)
    aggregate.write(tmp_path / "f.dat", xyz)
    expected = "".join(RECORD.format(*map(float, p)) for p in xyz)
    assert (tmp_path / "f.dat").read_bytes().decode() == expected
    assert aggregate.coordinate_text(xyz) == expected
    assert aggregate.coordinate_text(np.zeros((0, 3), np.float32)) == ""


def test_extended_xyz_files_are_read(tmp_path):
    path = tmp_path / "a.xyz"
    path.write_text("2\nProperties=species:S:1:pos:R:3\nC 1.5 -2 3e-1\nC 0 0 2\n")
    assert aggregate.read(path).tolist() == [[1.5, -2.0, 0.3], [0.0, 0.0, 2.0]]


GOOD = RECORD.format(1.0, 2.0, 3.0)

BAD_FILES = [
    # contents, line, part of the reason
    (b"", 0, "empty"),
    (b"\r\n  \r\n", 0, "empty"),
    ((GOOD + GOOD[:30]).encode(), 2, "truncated"),
    ((GOOD + GOOD[:-2] + "x\r\n").encode(), 2, "characters"),
    ((GOOD + "\r\n" + GOOD).encode(), 2, "blank line"),
    (("  1." + "     1.0abc000" + GOOD[18:]).encode(), 1, "x (columns 5-18)"),
    ((GOOD[:32] + "      z.000000" + GOOD[46:]).encode(), 1, "z (columns 33-46)"),
    (b"3\ncomment\n1 2 3 4\n", 3, "ends after 1 of 3"),
]


@pytest.mark.parametrize("contents,line,reason", BAD_FILES)
def test_bad_files_are_refused_with_their_name_and_line(tmp_path, contents, line, reason):
    path = tmp_path / "bad.dat"
    path.write_bytes(contents)
    with pytest.raises(aggregate.CoordinateFileError) as e:
        aggregate.read(path)
    assert (e.value.filename, e.value.line) == (str(path), line)
    assert reason in e.value.reason
    where = f"{path}:{line}: " if line else f"{path}: "
    assert str(e.value) == where + e.value.reason


def test_files_that_cannot_be_opened(tmp_path):
    with pytest.raises(aggregate.CoordinateFileError) as e:
        aggregate.read(tmp_path / "missing.dat")
    assert str(e.value).startswith(f"{tmp_path / 'missing.dat'}: ")
    assert os.strerror(errno.ENOENT) in e.value.reason
    with pytest.raises(OSError, match="directory"):
        aggregate.read(tmp_path)


def test_a_failed_write_names_the_file_and_leaves_no_file(tmp_path):
    target = tmp_path / "no-such-folder" / "out.dat"
    with pytest.raises(OSError) as e:
        aggregate.write(target, np.zeros((3, 3), np.float32))
    assert str(target) in str(e.value)
    assert not (tmp_path / "no-such-folder").exists()


@pytest.mark.parametrize("xyz", [np.zeros((4,), np.float32), np.zeros((2, 2)), [[1, 2, 3, 4]]])
def test_arrays_of_another_shape_are_refused(tmp_path, xyz):
    with pytest.raises(ValueError, match=r"shape \(N, 3\)"):
        aggregate.write(tmp_path / "x.dat", xyz)
    with pytest.raises(ValueError, match=r"shape \(N, 3\)"):
        aggregate.coordinate_text(xyz)


def test_any_array_like_of_centres_is_written():
    r = aggregate.build(50, 4.5, 1.8, seed=2)
    text = aggregate.coordinate_text(r.xyz)
    assert aggregate.coordinate_text(r) == text                       # the result itself
    assert aggregate.coordinate_text(r.xyz.tolist()) == text           # nested lists
    assert aggregate.coordinate_text(np.asfortranarray(r.xyz)) == text  # another order
    assert aggregate.coordinate_text(r.xyz[::-1][::-1]) == text


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("bad,says", [
    (np.nan, "Coordinate that is not a number in record 2"),
    (np.inf, "Coordinate that is not a number in record 2"),
    (1e7, "Coordinate too large for its field in record 2"),
    (-1e6, "Coordinate too large for its field in record 2"),
])
def test_points_a_record_cannot_hold_are_refused_and_nothing_is_written(tmp_path, dtype, bad,
                                                                         says):
    xyz = np.array([[1.0, 2.0, 3.0], [0.0, bad, 0.0], [np.nan, 0.0, 0.0]], dtype=dtype)
    old = tmp_path / "old.dat"
    old.write_bytes(b"the previous aggregate\r\n")
    with pytest.raises(ValueError) as e:
        aggregate.write(old, xyz)
    assert says in str(e.value) and str(old) in str(e.value)
    assert old.read_bytes() == b"the previous aggregate\r\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["old.dat"]
