"""The package around the extension: cmake --install, the type stub, the
README's example, and results that survive pickling (process pools)."""

import ast
import inspect
import os
import pickle
import re
import site
import subprocess
import sys

import numpy as np

import ellipse_pairs as ep
from conftest import BUILD, SOURCE


def cached(name):
    for line in (BUILD / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    raise KeyError(name)


def python(code, path, cwd):
    """Runs code in a fresh interpreter that finds packages in path alone."""
    env = dict(os.environ, PYTHONPATH=str(path))
    done = subprocess.run([sys.executable, "-c", code], cwd=cwd, env=env, capture_output=True,
                          text=True, check=False)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_install_puts_the_package_under_the_prefix(tmp_path):
    prefix = tmp_path / "prefix"
    # cmake is not built with the sanitizers: no runtime of theirs preloaded.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix), "--component",
                    "python"], env=env, check=True, capture_output=True)
    package = prefix / cached("EP_PYTHON_INSTALL_DIR") / "ellipse_pairs"
    extension = os.path.basename(ep._core.__file__)
    assert sorted(p.name for p in package.iterdir()) == sorted(
        ["__init__.py", "batch.py", extension, "_core.pyi", "py.typed"])
    out = python("import ellipse_pairs as ep, numpy as np\n"
                 "print(ep.__file__)\n"
                 "print(ep.canny(np.full((9, 9), 7, np.uint8)).edges.shape)\n",
                 package.parent, tmp_path)
    assert out == f"{package / '__init__.py'}\n(9, 9)\n"


def test_install_folder_is_one_the_interpreter_searches():
    folder = cached("EP_PYTHON_INSTALL_DIR")
    assert any(os.path.join(prefix, folder) in site.getsitepackages()
               for prefix in ("/usr/local", "/usr", sys.prefix))


def stub_tree():
    return ast.parse((SOURCE / "python" / "ellipse_pairs" / "_core.pyi").read_text())


def test_stub_describes_the_module():
    tree = stub_tree()
    functions = {n.name: n for n in tree.body if isinstance(n, ast.FunctionDef)}
    classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
    assert sorted(classes) == sorted(n for n in ep.__all__ if isinstance(getattr(ep, n), type))
    assert sorted(functions) == sorted(n for n in ep.__all__ if n not in classes)
    for name, node in functions.items():
        real = inspect.signature(getattr(ep, name)).parameters
        args = node.args
        stub = [(a.arg, inspect.Parameter.POSITIONAL_OR_KEYWORD) for a in args.args]
        stub += [(a.arg, inspect.Parameter.KEYWORD_ONLY) for a in args.kwonlyargs]
        assert stub == [(p.name, p.kind) for p in real.values()], name
        defaults = [ast.literal_eval(d) for d in args.defaults]
        defaults += [ast.literal_eval(d) for d in args.kw_defaults]
        assert defaults == [p.default for p in real.values()
                            if p.default is not inspect.Parameter.empty], name
    for name, node in classes.items():
        fields = tuple(s.target.id for s in node.body if isinstance(s, ast.AnnAssign))
        assert fields == getattr(ep, name)._fields, name


def test_readme_example_runs_as_printed(tmp_path):
    readme = (SOURCE / "README.md").read_text()
    section = readme[readme.index("\n## Python\n"):]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    assert len(code.strip().splitlines()) == 5
    out = python(code, BUILD / "python", tmp_path)
    # The image holds one ellipse centred at (150, 90) with semi-axes 60 and 35.
    found = re.fullmatch(r"centre \((\S+), (\S+)\)  axes (\S+) x (\S+)  angle (\S+)\n", out)
    assert found, out
    cx, cy, a, b, angle = map(float, found.groups())
    assert abs(cx - 150) <= 0.1 and abs(cy - 90) <= 0.1
    assert abs(a - 60) <= 0.25 and abs(b - 35) <= 0.25 and abs(angle) <= 0.5


def test_results_survive_pickling(sample):
    edges = ep.canny(sample)
    votes = ep.vote_centers(edges.strength, edges.orientation)
    for result in (edges, votes):
        back = pickle.loads(pickle.dumps(result))
        assert type(back) is type(result)
        assert all(np.array_equal(x, y) for x, y in zip(back, result))
