#!/usr/bin/env bash
# Runs one test file in a network namespace of its own (loopback only): parallel tests never fight over
# the gateway's port, and nothing they start can reach another address. Without the right to create one,
# the test runs as it is.
if unshare --net -- true 2>/dev/null; then
  exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' isoler "$@"
fi
exec "$@"
