# Shortcuts for the scripts in scripts/: "make run" builds and starts the app, "make test" runs every test tier.
.PHONY: build run test

build:
	scripts/install-deps
	scripts/build

run:
	scripts/run

test:
	scripts/test
