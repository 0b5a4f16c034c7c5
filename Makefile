# Every target runs with a CPython 3.14 toolchain: this machine's own when it has one, otherwise
# a Debian root that tools/toolchain.sh sets up once (see README.md).
BUILD ?= build
TARGETS := build test demo bench bench-check bench-renumbering docs docs-shot tidy sanitize fuzz fuzz-diff clean pip-test sdist-test

.PHONY: $(TARGETS) toolchain
$(TARGETS):
	@tools/toolchain.sh run $(MAKE) --no-print-directory -f tools/inner.mk $@ $(MAKEOVERRIDES)

toolchain:
	@tools/toolchain.sh run true
