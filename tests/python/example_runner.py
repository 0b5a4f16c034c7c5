"""Running the scripts in examples/ as a user would, and loading one as a module to call its functions."""

import importlib.util
import os
import pathlib
import subprocess
import sys
import types

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def child_environment():
    """This process's environment, with PYTHONPATH's entries made absolute: the child runs in
    another folder, where a relative entry such as build/python would name nothing."""
    env = dict(os.environ)
    if env.get("PYTHONPATH"):
        env["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in env["PYTHONPATH"].split(os.pathsep))
    return env


def run_example(name, args, cwd, timeout=300):
    """Runs examples/<name> with `args` in a subprocess of this interpreter, in folder `cwd`."""
    command = [sys.executable, str(EXAMPLES / name), *map(str, args)]
    return subprocess.run(command, cwd=cwd, env=child_environment(), capture_output=True, text=True,
                          timeout=timeout)


def load_example(stem):
    """examples/<stem>.py imported as the module `stem` (its main() does not run)."""
    if stem in sys.modules:
        return sys.modules[stem]
    spec = importlib.util.spec_from_file_location(stem, EXAMPLES / f"{stem}.py")
    module = importlib.util.module_from_spec(spec)
    assert isinstance(module, types.ModuleType)
    sys.modules[stem] = module  # dataclasses look their module up there
    spec.loader.exec_module(module)
    return module
