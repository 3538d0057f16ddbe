# Two entry points: `make run` (the main job on example data that it
# generates) and `make test` (both deliverables built and every test run).
# Each installs what it needs first. `make sanitize` runs the tests once more
# on the debug deliverable built with AddressSanitizer and UBSan (CI runs it
# after `make test`).

JOBS ?= $(shell nproc)
WERROR ?= OFF

.PHONY: deps static debug run test sanitize format-check clean

deps:
	scripts/install-deps

static: deps
	cmake -S . -B build/static -DTX_LINK=static -DTX_WERROR=$(WERROR)
	cmake --build build/static -j $(JOBS)

debug: deps
	cmake -S . -B build/debug -DTX_LINK=dlopen -DTX_WERROR=$(WERROR)
	cmake --build build/debug -j $(JOBS)

# Only the program and the simulator that makes its example data.
run: deps
	cmake -S . -B build/static -DTX_LINK=static -DTX_WERROR=$(WERROR)
	cmake --build build/static -j $(JOBS) --target tarvenix simulate_gametes
	scripts/run-example build/static

test: static debug
	ctest --test-dir build/static --output-on-failure -j $(JOBS)
	ctest --test-dir build/debug --output-on-failure -j $(JOBS)

# The static build is there for the test that compares the debug build's
# outputs with its own.
sanitize: static
	scripts/install-deps sanitize
	cmake -S . -B build/sanitize -DTX_LINK=dlopen -DTX_SANITIZE=ON -DTX_WERROR=$(WERROR)
	cmake --build build/sanitize -j $(JOBS)
	ctest --test-dir build/sanitize --output-on-failure -j $(JOBS)

# Fails when a C++ source is not formatted as .clang-format says; changes nothing.
format-check: deps
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
