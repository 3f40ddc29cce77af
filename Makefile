# The two commands a newcomer needs:
#   make demo   build, then rehearse a whole update against the simulated drive
#   make test   build, then run every test (installs missing test packages as root)
BUILD      ?= build
BUILD_SAN  ?= build-sanitize
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all build demo test deps sanitize-test clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	bash samples/demo.sh $(BUILD)

deps:
	bash tests/install-deps.sh

test: deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# without the ones that boot QEMU or run the fuzzers (those carry their own).
sanitize-test: deps
	cmake -S . -B $(BUILD_SAN) -DFWOPX_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ctest --output-on-failure -j $(JOBS) -LE 'qemu|fuzz'

clean:
	rm -rf $(BUILD) $(BUILD_SAN)
