#!/usr/bin/env bash
# Signs a helper executable for distribution outside the store, or the
# application bundle around a helper signed so, then verifies the signature.
# Needs macOS (codesign).
#
#   packaging/sign.sh --identity "Developer ID Application: NAME (TEAM)" \
#       --team TEAM --identifier BUNDLE_ID [--sandboxed | --entitlements FILE] \
#       EXECUTABLE
#   packaging/sign.sh ... --application APPLICATION.app
#
# BUNDLE_ID must be the ORVANE_BUNDLE_ID the executable was built with; the
# build's EXECUTABLE-sign target passes it. Signing goes inside out: the
# helper first, then, once it is in Contents/MacOS/orvane-helper, the
# application with --application. The application's signature takes its
# identifier from the bundle's Info.plist, so this checks that it is
# BUNDLE_ID too, and refuses a bundle whose helper is not signed as BUNDLE_ID
# by TEAM.
#
# The entitlements come in pairs. Without --sandboxed the helper takes
# orvane-helper.entitlements and the application orvane.entitlements; with
# it, for an application that runs in the App Sandbox,
# orvane-helper-sandboxed.entitlements and orvane-sandboxed.entitlements. A
# list that inherits the application's sandbox (com.apple.security.inherit)
# must hold exactly that key and com.apple.security.app-sandbox, and only a
# helper may inherit: the system aborts a helper signed with more, and one
# with nothing to inherit. The identity and the team are always given here
# or in the build's cache, never kept in the repository. Without an identity
# it refuses to run rather than sign ad hoc (codesign's identity "-"): an ad
# hoc signature names no team, so the helper would not run under the
# application's identity.
#
# Exit status: 0 signed and verified, 1 signing or verification failed,
# 2 refused (missing or malformed arguments, no codesign).
set -euo pipefail

refuse() {
  echo "sign.sh: $*" >&2
  exit 2
}

fail() {
  echo "sign.sh: $*" >&2
  exit 1
}

identity=
team=
identifier=
packaging=$(dirname "$0")
entitlements=
entitlements_given=false
sandboxed=false
application=false
executable=
have_executable=false

while (($# > 0)); do
  case "$1" in
    --identity=* | --team=* | --identifier=* | --entitlements=*)
      option=${1%%=*}
      value=${1#*=}
      shift
      ;;
    --identity | --team | --identifier | --entitlements)
      (($# >= 2)) || refuse "$1 needs a value"
      option=$1
      value=$2
      shift 2
      ;;
    --sandboxed)
      sandboxed=true
      shift
      continue
      ;;
    --application)
      application=true
      shift
      continue
      ;;
    -*) refuse "unknown option $1" ;;
    *)
      $have_executable && refuse "more than one executable given"
      executable=$1
      have_executable=true
      shift
      continue
      ;;
  esac
  case "$option" in
    --identity) identity=$value ;;
    --team) team=$value ;;
    --identifier) identifier=$value ;;
    --entitlements)
      entitlements=$value
      entitlements_given=true
      ;;
  esac
done

[[ -n $identity ]] || refuse "no signing identity given (--identity); refusing to sign"
[[ $identity != "-" ]] || refuse "the identity \"-\" signs ad hoc, without a team; refusing to sign"
[[ -n $team ]] || refuse "no team given (--team); refusing to sign"
# Team identifiers are ten capitals and digits; the check also keeps the
# value from changing the requirement it is written into below.
[[ $team =~ ^[A-Z0-9]{10}$ ]] || refuse "team \"$team\" is not a ten-character team identifier"
[[ -n $identifier ]] || refuse "no identifier given (--identifier); refusing to sign"
[[ $identifier =~ ^[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$ ]] ||
  refuse "identifier \"$identifier\" is not a reverse-DNS bundle identifier"
if $application; then
  $have_executable || refuse "no application bundle given"
  # As a shell's completion gives it.
  [[ $executable == */ ]] && executable=${executable%/}
  [[ -d $executable && $executable == *.app ]] || refuse "no such application bundle: $executable"
  helper=$executable/Contents/MacOS/orvane-helper
  [[ -f $helper ]] || refuse "no helper at $helper; sign it and put it there first"
else
  $have_executable || refuse "no executable given"
  [[ -f $executable ]] || refuse "no such executable: $executable"
fi
if $sandboxed; then
  $entitlements_given && refuse "--sandboxed and --entitlements name two lists; give one"
  if $application; then
    entitlements=$packaging/orvane-sandboxed.entitlements
  else
    entitlements=$packaging/orvane-helper-sandboxed.entitlements
  fi
elif ! $entitlements_given; then
  if $application; then
    entitlements=$packaging/orvane.entitlements
  else
    entitlements=$packaging/orvane-helper.entitlements
  fi
fi
[[ -f $entitlements ]] || refuse "no such entitlements file: $entitlements"
# The keys of the list, one a line, sorted.
keys=$(grep -o '<key>[^<]*</key>' "$entitlements" | sed -e 's|<key>||' -e 's|</key>||' |
  LC_ALL=C sort) || true
inheriting=$'com.apple.security.app-sandbox\ncom.apple.security.inherit'
if grep -Fxq com.apple.security.inherit <<<"$keys"; then
  $application && refuse "$entitlements inherits a sandbox, but an application has none to" \
    "inherit; the system aborts it"
  [[ $keys == "$inheriting" ]] ||
    refuse "$entitlements inherits the application's sandbox but holds more than" \
      "com.apple.security.app-sandbox and com.apple.security.inherit; the system aborts such a helper"
fi
command -v codesign >/dev/null || refuse "codesign not found; signing needs macOS"

requirement="=identifier \"$identifier\" and anchor apple generic and certificate leaf[subject.OU] = \"$team\""

if $application; then
  # The application's seal takes in the helper's signature as it stands.
  codesign --verify --strict -R "$requirement" "$helper" ||
    fail "the helper $helper is not signed as $identifier by team $team; sign it first"
  # No --identifier: codesign takes the bundle's CFBundleIdentifier, which
  # the checks below compare with BUNDLE_ID.
  codesign --force --sign "$identity" --options runtime --timestamp \
    --entitlements "$entitlements" "$executable" ||
    fail "codesign could not sign $executable"
  codesign --verify --deep --strict --verbose=2 "$executable" ||
    fail "the signature of $executable does not verify strictly, with everything nested in it"
else
  # The embedded Info.plist must already be in place: its hash goes into the
  # signature, so the executable cannot change after this.
  codesign --force --sign "$identity" --identifier "$identifier" --options runtime \
    --timestamp --entitlements "$entitlements" "$executable" ||
    fail "codesign could not sign $executable"
  codesign --verify --strict --verbose=2 "$executable" ||
    fail "the signature of $executable does not verify strictly"
fi
codesign --verify --strict -R "$requirement" "$executable" ||
  fail "$executable is not signed as $identifier by team $team"

# codesign writes what it displays to standard error.
details=$(codesign --display --verbose=2 "$executable" 2>&1) ||
  fail "codesign cannot display the signature of $executable"
has_line() { grep -Fxq "$1" <<<"$details"; }
if $application; then
  has_line "Identifier=$identifier" ||
    fail "the signature's identifier is not $identifier: the bundle's CFBundleIdentifier must be it"
  grep -Eq '^Info\.plist entries=[0-9]+$' <<<"$details" ||
    fail "the signature does not bind the application's Info.plist"
else
  has_line "Identifier=$identifier" || fail "the signature's identifier is not $identifier"
  # Two entries, or three where the build added NSLocationUsageDescription
  # (ORVANE_LOCATION_USAGE_DESCRIPTION).
  has_line "Info.plist entries=2" || has_line "Info.plist entries=3" ||
    fail "the signature does not bind the embedded Info.plist with its two entries" \
      "(three with NSLocationUsageDescription)"
fi
has_line "TeamIdentifier=$team" || fail "the signature's team is not $team"
grep -Eq '^CodeDirectory .*flags=0x[0-9a-f]+\(([a-z-]+,)*runtime[,)]' <<<"$details" ||
  fail "the hardened runtime is not on"
grep -q '^Timestamp=' <<<"$details" || fail "the signature has no secure time stamp"

designated=$(codesign --display --requirements - "$executable" 2>&1) ||
  fail "codesign cannot display the requirements of $executable"
# codesign quotes a value only where it must; compare without the quotes.
designated=$(grep '^designated => ' <<<"$designated" | tr -d '"') || true
[[ "$designated " == *"designated => identifier $identifier and "* &&
  "$designated " == *" certificate leaf[subject.OU] = $team "* ]] ||
  fail "the designated requirement does not name $identifier and team $team"

echo "sign.sh: signed and verified $executable as $identifier (team $team)"
