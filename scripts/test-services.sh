# Sourced by the test scripts: starts every service in scripts/test-services.d (each hook exports
# what the tests need to find it) and stops them all on the way out, whatever the outcome.
cleanup() { :; }
trap 'cleanup' EXIT
for hook in "$(dirname "${BASH_SOURCE[0]}")"/test-services.d/*.sh; do
    [ -e "$hook" ] || continue
    # shellcheck disable=SC1090
    source "$hook"
done
