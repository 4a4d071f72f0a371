#!/bin/sh
# skipped_tests_test.sh TOOL: the list of what a suite skipped, read off ctest's JUnit results: a
# test GoogleTest skipped, two scripts skipped for the same reason sharing a line, the cases a
# passing test skipped, and the reasons that need root apart from the others (as another user).
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/results.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="Linux-c++" tests="5" failures="0" disabled="0" skipped="3">
	<testcase name="Files.AGroupOfMine" classname="Files.AGroupOfMine" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>[ RUN      ] Files.AGroupOfMine
/src/files_test.cpp:190: Skipped
no second group &amp; not root
[  SKIPPED ] Files.AGroupOfMine (0 ms)
</system-out>
	</testcase>
	<testcase name="net_a" classname="net_a" time="0.01" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>SKIP: namespaces need root
</system-out>
	</testcase>
	<testcase name="net_b" classname="net_b" time="0.01" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>SKIP: namespaces need root
</system-out>
	</testcase>
	<testcase name="web" classname="web" time="0.01" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>SKIP: no &lt;emcc&gt;
</system-out>
	</testcase>
	<testcase name="planted" classname="planted" time="0.2" status="run">
		<system-out>skipped: a device (needs root)
skipped: a full disk (needs root)
planted: every case refused
</system-out>
	</testcase>
	<testcase name="layers" classname="layers" time="0.2" status="run">
		<system-out>layers: every include points down
</system-out>
	</testcase>
</testsuite>
EOF
got=$("$tool" "$work/results.xml")
rootLines="  Files.AGroupOfMine: no second group & not root
  net_a, net_b: namespaces need root
  planted in part: a device (needs root); a full disk (needs root)"
if [ "$(id -u)" = 0 ]; then
  want="Skipped:
  Files.AGroupOfMine: no second group & not root
  net_a, net_b: namespaces need root
  web: no <emcc>
  planted in part: a device (needs root); a full disk (needs root)"
else
  want="Skipped for want of root (they run when the suite runs as root):
$rootLines
Skipped:
  web: no <emcc>"
fi
[ "$got" = "$want" ] || { printf 'FAIL: the list is\n%s\nnot\n%s\n' "$got" "$want"; exit 1; }
echo "skipped tests: listed with their reasons"
