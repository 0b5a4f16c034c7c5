# Every target runs with a CPython 3.14 toolchain: this machine's own when it has one, otherwise
# a Debian root that tools/toolchain.sh sets up once (see README.md).
#
# The targets below are tools/inner.mk's, each run there inside the toolchain with the variables
# of the command line (BUILD=..., FULL=1, AB="A B", ...); a target added there goes in this list too.
# `make check` is the quick edit loop (build, the C++ and the Python suites once); `make test` is
# the full gate that CI runs.
TARGETS := build check test cpp-test py-test pip-test sdist-test demo docs docs-shot tidy sanitize debug-build \
	fuzz fuzz-short fuzz-diff fuzz-diff-short fuzz-balanced fuzz-configure fuzz-build \
	bench bench-check bench-renumbering clean

.DEFAULT_GOAL := build
.PHONY: $(TARGETS) toolchain
$(TARGETS):
	@tools/toolchain.sh run $(MAKE) --no-print-directory -f tools/inner.mk $@ $(MAKEOVERRIDES)

toolchain:
	@tools/toolchain.sh run true
