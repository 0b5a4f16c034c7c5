# The real build and test steps; the top-level Makefile runs them inside the toolchain.
BUILD ?= build
PYTHON ?= python3
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DKERFA_WERROR=ON
PYPATH := $(abspath $(BUILD))/python:$(abspath tests/python)
export PYTHONDONTWRITEBYTECODE := 1

# The top-level Makefile forwards the targets of its own list: a target added here goes there too.
.PHONY: build check test cpp-test py-test pip-test sdist-test demo bench bench-check bench-renumbering docs docs-shot \
	tidy clean sanitize fuzz fuzz-short fuzz-configure fuzz-build debug-build fuzz-diff fuzz-diff-short fuzz-balanced

build:
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	@echo "building kerfa in $(BUILD)/"
	@cmake --build $(BUILD) --parallel

# The full gate, as CI runs it: four build trees, the Python suite twice (once under the
# sanitizers), the documentation with every page's examples, packaging, clang-tidy and both fuzz
# targets.
test: build debug-build cpp-test py-test docs pip-test sdist-test tidy sanitize fuzz-short fuzz-diff-short

# The edit loop: the build, then the C++ and the Python suites once, without the debug
# interpreter's build, sanitizers, packaging or fuzzing (the reference-count test under python3.14-dbg
# is skipped without the debug build).
check: build cpp-test py-test

# clang-tidy's bug-prone checks (.clang-tidy) on the library, the bindings, the companion's native
# part, the test-only stage module and the fuzz harnesses, as the build compiles them. The harnesses
# are compiled only in the fuzz build (clang), so they are checked against its compile commands.
TIDY_SOURCES := $(shell find src bindings python/native tests/ext -name '*.cpp' | sort)
FUZZ_TIDY_SOURCES := $(wildcard fuzz/*.cpp)
tidy: build fuzz-configure
	@echo "clang-tidy on src/, bindings/, python/native/, tests/ext/ and fuzz/"
	@echo $(TIDY_SOURCES) | xargs -P 2 -n 1 clang-tidy -p $(BUILD) --quiet 2>/dev/null
	@echo $(FUZZ_TIDY_SOURCES) | xargs -P 2 -n 1 clang-tidy -p $(FUZZ_BUILD) --quiet 2>/dev/null

cpp-test:
	@ctest --test-dir $(BUILD) --output-on-failure --parallel 2

py-test:
	@KERFA_DEBUG_PYTHONPATH=$(abspath $(DEBUG_BUILD))/python PYTHONPATH=$(PYPATH) \
		$(PYTHON) -m pytest -q -p no:cacheprovider tests/python

# What a user gets from `pip install .`: the module, the kerfa-stubs package and the companion
# package kerfa_tools (with its py.typed and its one native module), in a fresh virtual environment, with mypy finding the
# types of both there the way it does in any site-packages.
VENV := $(abspath $(BUILD))/venv
PIP_INSTALL = --quiet --no-index --no-build-isolation --no-deps
TYPED_SNIPPET := from typing import assert_type; import kerfa, kerfa_tools; \
	assert_type(kerfa.partition(kerfa.Graph(0, [0], []), 2), tuple[int, list[int]]); \
	assert_type(kerfa_tools.from_edges(2, [0], [1]).graph(), kerfa.Graph); \
	assert_type(kerfa_tools.imbalance([0, 1], 2), float)
INSTALLED_CHECK := import kerfa, kerfa_tools, pathlib, sys, sysconfig; \
	g = kerfa_tools.from_edges(3, [0, 1, 2], [1, 2, 0]).graph(); \
	assert kerfa.__file__.startswith(sys.prefix), kerfa.__file__; \
	assert kerfa_tools.__file__.startswith(sys.prefix), kerfa_tools.__file__; \
	stubs = pathlib.Path(sysconfig.get_path('platlib'), 'kerfa-stubs', '__init__.pyi'); \
	assert stubs.is_file(), stubs; \
	typed = pathlib.Path(kerfa_tools.__file__).with_name('py.typed'); \
	assert typed.is_file(), typed; \
	native = sorted(p.name.partition('.')[0] for p in typed.parent.glob('*.so')); \
	assert native == ['_native'], native; \
	print('installed:', kerfa.__file__.removeprefix(sys.prefix + '/'), 'with', stubs.parent.name, 'and', \
		typed.parent.name, g, kerfa.partition(g, 2), 'and the balanced one', kerfa_tools.partition_balanced(g, 2))
# $(call install_and_check,venv folder,what to install): a fresh virtual environment, the offline
# install into it (pip's output shown only when it fails), then INSTALLED_CHECK from outside the
# checkout.
install_and_check = $(PYTHON) -m venv --system-site-packages $(1) \
	&& { $(1)/bin/pip install $(PIP_INSTALL) --config-settings=build-dir=$(1)/wheel $(2) >$(1)/pip.log 2>&1 \
		|| { cat $(1)/pip.log; exit 1; }; } \
	&& cd / && $(1)/bin/python -c "$(INSTALLED_CHECK)"

pip-test:
	@echo "checking that 'pip install .' into a fresh virtual environment gives kerfa, its stubs and kerfa_tools"
	@rm -rf $(VENV)
	@$(call install_and_check,$(VENV),.)
	@cd / && $(VENV)/bin/python -m kerfa_tools --help >/dev/null
	@cd / && $(PYTHON) -m mypy --strict --no-error-summary --cache-dir $(VENV)/mypy-cache \
		--python-executable $(VENV)/bin/python -c "$(TYPED_SNIPPET)"
	@echo "mypy finds the installed stubs and kerfa_tools's types"

# The source distribution holds everything needed to build: it is made from the checkout, unpacked
# and installed into another fresh virtual environment.
SDIST := $(abspath $(BUILD))/sdist
SDIST_NEEDS := CMakeLists.txt pyproject.toml README.md LICENSE CHANGELOG.md src/core/graph.cpp src/multilevel.cpp \
	bindings/module.cpp bindings/exports.map stubs/kerfa-stubs/__init__.pyi python/kerfa_tools/__init__.py \
	python/kerfa_tools/_check.py python/kerfa_tools/py.typed python/native/graph_file.cpp \
	python/native/partition_balanced.cpp python/native/exports.map python/kerfa_tools/_native.pyi \
	bindings/module_definition.hpp

sdist-test:
	@echo "checking that the sdist builds and installs on its own"
	@rm -rf $(SDIST)
	@$(PYTHON) -m build --sdist --no-isolation --outdir $(SDIST) . >$(BUILD)/sdist.log 2>&1 \
		|| { cat $(BUILD)/sdist.log; exit 1; }
	@mkdir -p $(SDIST)/unpacked && tar -xzf $(SDIST)/kerfa-*.tar.gz -C $(SDIST)/unpacked --strip-components=1
	@cd $(SDIST)/unpacked && for f in $(SDIST_NEEDS); do test -f $$f || { echo "sdist lacks $$f"; exit 1; }; done
	@cd $(SDIST)/unpacked && for d in build .ci .git; do test ! -e $$d || { echo "sdist holds $$d"; exit 1; }; done
	@$(call install_and_check,$(SDIST)/venv,$(SDIST)/kerfa-*.tar.gz)
	@echo "sdist: $$(tar -tzf $(SDIST)/kerfa-*.tar.gz | wc -l) files, $$(basename $(SDIST)/kerfa-*.tar.gz)"

# The documentation site (docs/, MyST Markdown with the furo theme) into $(DOCS_BUILD)/html, with
# warnings as errors and every cross-reference checked; autodoc imports kerfa from the build. The
# pages' examples run in tests/python/test_doc_pages.py, part of py-test.
DOCS_BUILD := $(abspath $(BUILD))/docs
docs: build
	@echo "building the documentation in $(DOCS_BUILD)/html"
	@PYTHONPATH=$(PYPATH) $(PYTHON) -m sphinx -b html -W --keep-going -n -q -d $(DOCS_BUILD)/doctrees \
		docs $(DOCS_BUILD)/html

# Screenshots of the built front page and API page by headless Chromium (not part of make test).
docs-shot: docs
	@$(PYTHON) tools/docs_shot.py $(DOCS_BUILD)/html $(DOCS_BUILD)

demo: build
	@PYTHONPATH=$(PYPATH) $(PYTHON) examples/demo.py --out $(BUILD)/kerfa-demo.png

# The module once more, for the debug interpreter: its sys.gettotalrefcount() shows every
# reference a call leaves behind (tests/python/test_reliability.py). Built with clang: Debian's
# python3.14d/ headers are symlinks into python3.14/, and gcc then takes the release pyconfig.h
# next to the link's target, which compiles reference counting without its debug bookkeeping.
DEBUG_BUILD := $(BUILD)-dbg
DEBUG_PYTHON ?= python3.14-dbg

debug-build:
	@cmake -S . -B $(DEBUG_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKERFA_WERROR=ON -DKERFA_TESTS=OFF \
		-DCMAKE_CXX_COMPILER=clang++ -DPython_EXECUTABLE=$$(command -v $(DEBUG_PYTHON)) >/dev/null
	@echo "building kerfa for $(DEBUG_PYTHON) in $(DEBUG_BUILD)/"
	@cmake --build $(DEBUG_BUILD) --parallel --target kerfa

# The C++ tests (with leak checking) and the whole Python suite under AddressSanitizer and
# UndefinedBehaviorSanitizer. The interpreter is not instrumented, so its sanitizer runtime is
# preloaded and its own leaks at exit are not reported. pytest captures only Python-level output
# (--capture=sys), so a sanitizer report that aborts the run still reaches the terminal.
# CMakeLists.txt's kerfa_sanitizer_flags holds the sanitizer flags (also the fuzz targets').
SANITIZE_BUILD := $(BUILD)-sanitize
SANITIZE_PRELOAD = $$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libubsan.so)
UBSAN_ENV := UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

sanitize:
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKERFA_WERROR=ON \
		-DKERFA_SANITIZE=ON >/dev/null
	@echo "building kerfa with AddressSanitizer and UndefinedBehaviorSanitizer in $(SANITIZE_BUILD)/"
	@cmake --build $(SANITIZE_BUILD) --parallel
	@echo "C++ tests under the sanitizers"
	@ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 $(UBSAN_ENV) \
		ctest --test-dir $(SANITIZE_BUILD) --output-on-failure --parallel 2
	@echo "Python tests under the sanitizers"
	@LD_PRELOAD="$(SANITIZE_PRELOAD)" ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 $(UBSAN_ENV) \
		PYTHONPATH=$(abspath $(SANITIZE_BUILD))/python:$(abspath tests/python) \
		$(PYTHON) -m pytest -q -p no:cacheprovider --capture=sys tests/python

# libFuzzer on fuzz/fuzz_partition.cpp (no input may crash the library) and on
# fuzz/fuzz_differential.cpp (partition_kway must give exactly what the literal pipeline of
# tests/cpp/literal_pipeline.hpp gives), and on fuzz/fuzz_balanced.cpp (partition_balanced keeps
# its guarantee), built with clang into their own folder. New inputs collect
# in $(FUZZ_BUILD)/corpus and $(FUZZ_BUILD)/corpus-diff (the committed fuzz/corpus and
# fuzz/corpus-diff stay as they are); a failing input is written to $(FUZZ_BUILD)/crash-*,
# diff-crash-*, timeout-* or leak-*, and a difference is printed as a regression-table entry.
# `make fuzz` splits FUZZ_SECONDS between the three (a sixth for the balanced one), fuzz-short
# runs the balanced one too; every run uses one core.
FUZZ_BUILD := $(BUILD)-fuzz
FUZZ_SECONDS ?= 1200
FUZZ_SHORT_SECONDS ?= 60
FUZZ_DIFF_SECONDS ?= $(shell expr $(FUZZ_SECONDS) / 2)
FUZZ_PARTITION_SECONDS = $(shell expr $(FUZZ_SECONDS) - $(FUZZ_DIFF_SECONDS) - $(FUZZ_BALANCED_SECONDS))
FUZZ_DIFF_SHORT_SECONDS ?= 30
FUZZ_BALANCED_SHORT_SECONDS ?= 20
FUZZ_BALANCED_SECONDS ?= $(shell expr $(FUZZ_SECONDS) / 6)
FUZZ_RUN = KERFA_FUZZ_STATS=1 $(FUZZ_BUILD)/fuzz/fuzz_partition -max_len=8192 -timeout=5 -rss_limit_mb=2048 \
	-print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus fuzz/corpus
FUZZ_BALANCED_RUN = $(FUZZ_BUILD)/fuzz/fuzz_balanced -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
	-print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/balanced- $(FUZZ_BUILD)/corpus-balanced
FUZZ_DIFF_RUN = KERFA_FUZZ_STATS=1 $(FUZZ_BUILD)/fuzz/fuzz_differential -max_len=4096 -timeout=30 \
	-rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/diff- $(FUZZ_BUILD)/corpus-diff \
	fuzz/corpus-diff
# $(call fuzz_for,what,run,seconds,log,stats): one run for `seconds` with its output in `log`; on a
# failure, the log's tail without libFuzzer's progress lines (a report's stack lines are indented);
# then the log's lines that start with one of `stats`.
define fuzz_for
	@echo "fuzzing $(1) for $(3) s (log: $(4))"
	@$(2) -max_total_time=$(3) 2>$(4) || { grep -v '^#' $(4) | tail -n 60; exit 1; }
	@grep -E '^($(strip $(5)))' $(4)
endef
# $(call fuzz_partition_for,seconds,log,stats): no input may crash the library.
fuzz_partition_for = $(call fuzz_for,partition_kway and edge_cut,$(FUZZ_RUN),$(1),$(2),$(3))
# $(call fuzz_balanced_for,seconds,log): the balanced partition's guarantee.
fuzz_balanced_for = $(call fuzz_for,partition_balanced's guarantee,$(FUZZ_BALANCED_RUN),$(1),$(2),\
	stat::number_of_executed_units)
# $(call fuzz_diff_for,seconds,log): partition_kway against the literal pipeline.
fuzz_diff_for = $(call fuzz_for,partition_kway against the literal pipeline,$(FUZZ_DIFF_RUN),$(1),$(2),\
	stat::number_of_executed_units|stat::average_exec_per_sec|differential outcomes)

fuzz-configure:
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKERFA_WERROR=ON -DKERFA_TESTS=OFF -DKERFA_FUZZ=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

fuzz-build: fuzz-configure
	@echo "building the fuzz harnesses in $(FUZZ_BUILD)/"
	@cmake --build $(FUZZ_BUILD) --parallel --target fuzz_partition fuzz_differential fuzz_balanced
	@mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/corpus-diff $(FUZZ_BUILD)/corpus-balanced

fuzz-short: fuzz-build
	$(call fuzz_partition_for,$(FUZZ_SHORT_SECONDS),$(FUZZ_BUILD)/fuzz-short.log,stat::number_of_executed_units|partition_kway outcomes)
	$(call fuzz_balanced_for,$(FUZZ_BALANCED_SHORT_SECONDS),$(FUZZ_BUILD)/fuzz-balanced-short.log)

fuzz-balanced: fuzz-build
	$(call fuzz_balanced_for,$(FUZZ_BALANCED_SECONDS),$(FUZZ_BUILD)/fuzz-balanced.log)

fuzz-diff-short: fuzz-build
	$(call fuzz_diff_for,$(FUZZ_DIFF_SHORT_SECONDS),$(FUZZ_BUILD)/fuzz-diff-short.log)

fuzz-diff: fuzz-build
	$(call fuzz_diff_for,$(FUZZ_DIFF_SECONDS),$(FUZZ_BUILD)/fuzz-diff.log)

fuzz: fuzz-build
	$(call fuzz_partition_for,$(FUZZ_PARTITION_SECONDS),$(FUZZ_BUILD)/fuzz.log,stat::|partition_kway outcomes)
	$(call fuzz_balanced_for,$(FUZZ_BALANCED_SECONDS),$(FUZZ_BUILD)/fuzz-balanced.log)
	$(call fuzz_diff_for,$(FUZZ_DIFF_SECONDS),$(FUZZ_BUILD)/fuzz-diff.log)

# The benchmark (bench/run.py), kerfa and the peer side by side: a quick profile by default, FULL=1
# for sizes up to 10^6 and 1024 parts, LARGE=1 for graphs of 10^6 to 2.5 x 10^7 vertices (10^8
# entries), PROFILE=stages or PROFILE=refine for the stages alone or refinement alone.
# AB="OLD NEW" compares two build folders run by run instead (kerfa.partition, or partition_balanced with
# BENCH_ARGS="--ab-pipeline balanced"; nothing is built then: make each with
# `make build BUILD=...` first). REPEATS=n sets the runs (or pairs) per case; BENCH_ARGS passes other
# options of bench/run.py (--only FAMILY..., --sizes N..., --nparts K..., --no-peer, --no-stages,
# --out DIR).
bench: $(if $(AB),,build)
	@PYTHONPATH=$(PYPATH) $(PYTHON) bench/run.py $(if $(FULL),--full) $(if $(LARGE),--large) \
		$(if $(PROFILE),--profile $(PROFILE)) $(if $(AB),--ab $(AB)) $(if $(REPEATS),--repeats $(REPEATS)) \
		$(BENCH_ARGS)

# kerfa_tools.check against one numpy pass, at 10^6 and 10^8 entries (bench/check_time.py).
bench-check: build
	@PYTHONPATH=$(PYPATH):$(abspath bench) $(PYTHON) bench/check_time.py $(BENCH_ARGS)

# Balance and time under several numberings of a grid and of Delaunay meshes (bench/renumbering.py).
bench-renumbering: build
	@PYTHONPATH=$(PYPATH):$(abspath bench) $(PYTHON) bench/renumbering.py $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(DEBUG_BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
