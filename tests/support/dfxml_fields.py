#!/usr/bin/env python3
"""Prints each fileobject of a DFXML report as one line of tab-separated
fields, for the tool's tests to compare with the CD:

  name_type filename filesize offset_kind offset len data_file sha256 md5 error unread

offset_kind is img_offset or file_offset; unread is "start-end,..." of the
tool's own unread elements.  Backslash, tab and line feed inside a field are
written as \\\\, \\t and \\n.  Absent fields are empty."""
import sys
import xml.etree.ElementTree as ET

D = "{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}"
K = "{urn:x-kelvora:dfxml:1}"


def field(value):
    value = "" if value is None else str(value)
    return value.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


root = ET.parse(sys.argv[1]).getroot()
for obj in root.findall(D + "fileobject"):
    def text(tag):
        element = obj.find(D + tag)
        return None if element is None else (element.text or "")
    run = obj.find(D + "byte_runs/" + D + "byte_run")
    kind = offset = length = data_file = None
    if run is not None:
        kind = "img_offset" if "img_offset" in run.attrib else "file_offset"
        offset = run.attrib.get(kind)
        length = run.attrib.get("len")
        data_file = run.attrib.get(K + "data_file")
    digests = {d.attrib.get("type"): d.text for d in obj.findall(D + "hashdigest")}
    unread = ",".join(u.attrib["start"] + "-" + u.attrib["end"] for u in obj.findall(K + "unread"))
    print("\t".join(field(v) for v in [
        text("name_type"), text("filename"), text("filesize"), kind, offset, length, data_file,
        digests.get("sha256"), digests.get("md5"), text("error"), unread]))
