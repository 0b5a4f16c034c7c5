# The real build and test steps; the top-level Makefile runs them inside the toolchain.
BUILD ?= build
PYTHON ?= python3
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DKERFA_WERROR=ON
PYPATH := $(abspath $(BUILD))/python:$(abspath tests/python)
export PYTHONDONTWRITEBYTECODE := 1

.PHONY: build test cpp-test py-test pip-test demo bench clean

build:
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	@echo "building kerfa in $(BUILD)/"
	@cmake --build $(BUILD) --parallel

test: build cpp-test py-test pip-test

cpp-test:
	@ctest --test-dir $(BUILD) --output-on-failure --parallel 2

py-test:
	@PYTHONPATH=$(PYPATH) $(PYTHON) -m pytest -q -p no:cacheprovider tests/python

pip-test:
	@echo "checking that 'pip install .' into a fresh virtual environment gives an importable kerfa"
	@rm -rf $(BUILD)/venv
	@$(PYTHON) -m venv --system-site-packages $(BUILD)/venv
	@$(BUILD)/venv/bin/pip install --quiet --no-index --no-build-isolation --no-deps \
		--config-settings=build-dir=$(abspath $(BUILD))/wheel . >$(BUILD)/pip.log 2>&1 || { cat $(BUILD)/pip.log; exit 1; }
	@cd / && $(abspath $(BUILD))/venv/bin/python -c "import kerfa, sys; \
		g = kerfa.Graph(3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1]); \
		assert kerfa.__file__.startswith(sys.prefix), kerfa.__file__; \
		print('pip install ok:', kerfa.__file__.removeprefix(sys.prefix + '/'), g)"

demo: build
	@PYTHONPATH=$(PYPATH) $(PYTHON) examples/demo.py --out $(BUILD)/kerfa-demo.png

clean:
	rm -rf $(BUILD)
