# Every target runs with a CPython 3.14 toolchain: this machine's own when it has one, otherwise
# a Debian root that tools/toolchain.sh sets up once (see README.md).
#
# Every target of tools/inner.mk is reachable from here through the one rule below: the list is
# read from that file's .PHONY declaration, so a target listed there is a target here too.
# `make check` is the quick edit loop (build, the C++ and the Python suites once); `make test` is
# the full gate that CI runs.
BUILD ?= build
INNER_TARGETS := $(shell sed -n '/^\.PHONY:/,/[^\\]$$/p' tools/inner.mk | sed 's/^\.PHONY://; s/\\//g')

.DEFAULT_GOAL := build
.PHONY: $(INNER_TARGETS) toolchain
$(INNER_TARGETS):
	@tools/toolchain.sh run $(MAKE) --no-print-directory -f tools/inner.mk $@ $(MAKEOVERRIDES)

toolchain:
	@tools/toolchain.sh run true
