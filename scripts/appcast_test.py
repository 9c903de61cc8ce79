#!/usr/bin/python3
"""Tests of scripts/update-key and scripts/appcast, run as the team would:
keys made and used, items added, replaced and ordered, signatures checked
with python3-nacl, and the inputs both refuse."""
import base64
import os
import pathlib
import stat
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import nacl.exceptions
import nacl.signing

SCRIPTS = pathlib.Path(__file__).resolve().parent
SPARKLE = "{http://www.andymatuschak.org/xml-namespaces/sparkle}"


def run(*arguments):
    return subprocess.run([str(a) for a in arguments], capture_output=True,
                          text=True, timeout=60)


class UpdateToolsTest(unittest.TestCase):

    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="corvane-appcast-"))
        self.key = self.work / "signing.key"
        made = run(SCRIPTS / "update-key", self.key)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.public_key = base64.b64decode(made.stdout.strip(), validate=True)
        self.key_text = self.key.read_text().strip()
        self.assertNotIn(self.key_text, made.stdout + made.stderr)

    def tearDown(self):
        subprocess.run(["rm", "-rf", str(self.work)], check=True)

    def package(self, version, content):
        folder = self.work / f"corvane-{version}-x64"
        folder.mkdir()
        (folder / f"corvane-{version}-x64.msi").write_bytes(content)
        return folder

    def appcast(self, folder, *extra, feed="appcast.xml"):
        result = run(SCRIPTS / "appcast", "--key", self.key, "--url-base",
                     "https://updates.example.com/corvane/", *extra,
                     self.work / feed, folder)
        self.assertNotIn(self.key_text, result.stdout + result.stderr)
        return result

    def items(self, feed="appcast.xml"):
        channel = ElementTree.parse(self.work / feed).getroot().find("channel")
        return channel.findall("item")

    def test_key_file_is_private_and_never_replaced(self):
        mode = stat.S_IMODE(os.stat(self.key).st_mode)
        self.assertEqual(mode, 0o600)
        self.assertEqual(len(self.public_key), 32)
        again = run(SCRIPTS / "update-key", self.key)
        self.assertEqual(again.returncode, 1)
        self.assertEqual(self.key.read_text().strip(), self.key_text)

    def test_item_carries_a_signature_that_verifies(self):
        content = os.urandom(70000)
        result = self.appcast(self.package("1.0.15.348", content), "--notes",
                              "https://updates.example.com/notes/348")
        self.assertEqual(result.returncode, 0, result.stderr)
        [item] = self.items()
        enclosure = item.find("enclosure")
        self.assertEqual(item.findtext(SPARKLE + "version"), "1.0.15.348")
        self.assertEqual(item.findtext(SPARKLE + "releaseNotesLink"),
                         "https://updates.example.com/notes/348")
        self.assertEqual(
            enclosure.get("url"),
            "https://updates.example.com/corvane/corvane-1.0.15.348-x64.msi")
        self.assertEqual(enclosure.get("length"), "70000")
        self.assertEqual(enclosure.get(SPARKLE + "os"), "windows")
        signature = base64.b64decode(enclosure.get(SPARKLE + "edSignature"),
                                     validate=True)
        verify_key = nacl.signing.VerifyKey(self.public_key)
        verify_key.verify(content, signature)
        with self.assertRaises(nacl.exceptions.BadSignatureError):
            verify_key.verify(content[:-1] + bytes([content[-1] ^ 1]),
                              signature)

    def test_same_version_is_replaced_and_newest_comes_first(self):
        for version in ("1.0.15.348", "1.0.16.9", "1.0.16.10"):
            self.assertEqual(self.appcast(self.package(version, b"x")).returncode, 0)
        rebuilt = self.work / "corvane-1.0.16.9-x64"
        (rebuilt / "corvane-1.0.16.9-x64.msi").write_bytes(b"rebuilt")
        self.assertEqual(self.appcast(rebuilt).returncode, 0)
        items = self.items()
        self.assertEqual([i.findtext(SPARKLE + "version") for i in items],
                         ["1.0.16.10", "1.0.16.9", "1.0.15.348"])
        self.assertEqual(items[1].find("enclosure").get("length"), "7")

    def test_refused_inputs_leave_the_feed_as_it_was(self):
        good = self.package("1.0.15.348", b"package")
        self.assertEqual(self.appcast(good).returncode, 0)
        before = (self.work / "appcast.xml").read_bytes()
        other_name = self.work / "release-1"
        other_name.mkdir()
        no_msi = self.work / "corvane-1.0.15.350-x64"
        no_msi.mkdir()
        (self.work / "bad.key").write_text("not a key\n")
        cases = [
            ("http of another host", ["--url-base", "http://updates.example.com/"], good),
            ("user name", ["--url-base", "https://u@updates.example.com/"], good),
            ("notes over http", ["--notes", "http://updates.example.com/n"], good),
            ("not a package folder", [], other_name),
            ("no MSI", [], no_msi),
            ("empty MSI", [], self.package("1.0.15.351", b"")),
        ]
        for what, extra, folder in cases:
            with self.subTest(what):
                result = run(SCRIPTS / "appcast", "--key", self.key,
                             "--url-base", "https://updates.example.com/",
                             *extra, self.work / "appcast.xml", folder)
                self.assertEqual(result.returncode, 1, result.stderr)
        bad_key = run(SCRIPTS / "appcast", "--key", self.work / "bad.key",
                      "--url-base", "https://updates.example.com/",
                      self.work / "appcast.xml", good)
        self.assertEqual(bad_key.returncode, 1)
        self.assertIn("not a key file", bad_key.stderr)
        self.assertEqual((self.work / "appcast.xml").read_bytes(), before)
        (self.work / "dtd.xml").write_text(
            '<!DOCTYPE rss [<!ENTITY a "b">]><rss><channel/></rss>')
        self.assertEqual(self.appcast(good, feed="dtd.xml").returncode, 1)


if __name__ == "__main__":
    unittest.main()
