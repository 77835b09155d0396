# The image the README's Kubernetes recipe runs: vfx, its modules and ffmpeg
# on Debian. Its steps are the ones tests/recipes/install_test.sh runs.
FROM debian:bookworm
COPY . /src/vfx
WORKDIR /src/vfx
RUN apt-get update && scripts/install-deps.sh && make install PREFIX=/usr/local && rm -rf build
WORKDIR /work
