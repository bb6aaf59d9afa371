#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes the media files of the converter tests, and reads each back with a
reader of its own field that this project did not write.

  make_media.py OUT_DIR TAGLIB_TAG_TOOL

Audio in every format the audio converter reads is made with ffmpeg (mpcenc
for Musepack, a few lines here for DSF), then tagged once by python3-mutagen
and once by TagLib (the tessary-taglib-tag tool); photos are made with
ImageMagick and given EXIF, IPTC and XMP by exiv2; films are made with
ffmpeg; PDF files by the small writer below. OUT_DIR/manifest.tsv holds one
line per fact, "file<TAB>name<TAB>value", as mutagen, `exiv2 -pa`, `ffprobe`
and pdfinfo/pdftotext read them. Built once per build (a CMake command), so
the tests pay nothing for it.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import zlib

OUT = sys.argv[1]
TAGLIB_TAG = sys.argv[2]
os.makedirs(OUT, exist_ok=True)
facts = []

TAGS = {
    "artist": "Les Artistes Café",
    "title": "Ünïcode Title",
    "album": "Night Album",
    "year": "2019",
    "track": "7",
    "genre": "Jazz",
    "comment": "recorded live",
    "albumartist": "Various Artists",
    "composer": "Ann Composer",
    "disc": "2",
}


def run(*args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def out(*parts):
    return os.path.join(OUT, *parts)


def fact(name, key, value):
    facts.append((name, key, str(value)))


def ffmpeg(args, target):
    run("ffmpeg", "-nostdin", "-loglevel", "error", "-y", *args, target)


# ---------------------------------------------------------------- audio

def sine(seconds=1.5, rate=44100, channels=2):
    return ["-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}:sample_rate={rate}",
            "-ac", str(channels)]


def make_dsf(path, seconds=1.0, rate=2822400, channels=2):
    """A DSF file: DSD and fmt chunks, a data chunk of silence (0x69
    bytes), no tag yet (mutagen adds one and sets the metadata pointer)."""
    block = 4096
    samples = int(rate * seconds)
    blocks = (samples + block * 8 - 1) // (block * 8)
    data = b"\x69" * (block * channels * blocks)
    fmt = struct.pack("<4sQIIIIIIQII", b"fmt ", 52, 1, 0, 2, channels, rate, 1, samples, block, 0)
    data_chunk = struct.pack("<4sQ", b"data", 12 + len(data)) + data
    total = 28 + len(fmt) + len(data_chunk)
    dsd = struct.pack("<4sQQQ", b"DSD ", 28, total, 0)
    with open(path, "wb") as f:
        f.write(dsd + fmt + data_chunk)


AUDIO = [
    # name, ffmpeg output arguments (None: made otherwise), how mutagen tags it
    ("id3v24.mp3", ["-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0"], "id3v24"),
    ("id3v23.mp3", ["-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0"], "id3v23"),
    ("id3v22.mp3", ["-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0"], "id3v22"),
    ("id3v1.mp3", ["-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0"], "id3v1"),
    ("ape.mp3", ["-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0"], "apev2"),
    ("song.flac", ["-c:a", "flac"], "vorbis"),
    ("song.ogg", ["-c:a", "libvorbis", "-q:a", "2"], "vorbis"),
    ("song.opus", ["-c:a", "libopus", "-b:a", "64k"], "vorbis"),
    ("aac.m4a", ["-c:a", "aac", "-b:a", "96k"], "mp4"),
    ("alac.m4a", ["-c:a", "alac"], "mp4"),
    ("song.wma", ["-c:a", "wmav2", "-b:a", "96k"], "asf"),
    ("song.wav", ["-c:a", "pcm_s16le"], "id3chunk"),
    ("song.aiff", ["-c:a", "pcm_s16be"], "id3chunk"),
    ("song.wv", ["-c:a", "wavpack"], "apev2"),
    ("song.mpc", None, "apev2"),
    ("song.dsf", None, "id3chunk"),
]


def mutagen_tag(path, how):
    import mutagen
    from mutagen import id3
    t = TAGS
    if how in ("id3v24", "id3v23", "id3v1", "id3chunk"):
        if how == "id3chunk":
            f = mutagen.File(path)
            if f.tags is None:
                f.add_tags()
            tags = f.tags
        else:
            tags = id3.ID3()
        tags.add(id3.TPE1(encoding=3, text=t["artist"]))
        tags.add(id3.TIT2(encoding=3, text=t["title"]))
        tags.add(id3.TALB(encoding=3, text=t["album"]))
        tags.add(id3.TDRC(encoding=3, text=t["year"]))
        tags.add(id3.TRCK(encoding=3, text=t["track"]))
        tags.add(id3.TCON(encoding=3, text=t["genre"]))
        tags.add(id3.COMM(encoding=3, lang="eng", desc="", text=t["comment"]))
        tags.add(id3.TPE2(encoding=3, text=t["albumartist"]))
        tags.add(id3.TCOM(encoding=3, text=t["composer"]))
        tags.add(id3.TPOS(encoding=3, text=t["disc"]))
        if how == "id3chunk":
            f.save()
        elif how == "id3v1":
            tags.save(path, v1=2)
            id3.delete(path, delete_v1=False, delete_v2=True)
        else:
            tags.save(path, v2_version=4 if how == "id3v24" else 3)
    elif how == "id3v22":
        # mutagen writes only v2.3 and v2.4: a v2.2 tag (three-letter frame
        # names, three-byte sizes) is put together here.
        def frame(name, text):
            body = b"\x03" + text.encode("utf-8")
            return name + struct.pack(">I", len(body))[1:] + body

        def comment(text):
            body = b"\x03eng\x00" + text.encode("utf-8")
            return b"COM" + struct.pack(">I", len(body))[1:] + body
        frames = (frame(b"TP1", t["artist"]) + frame(b"TT2", t["title"]) +
                  frame(b"TAL", t["album"]) + frame(b"TYE", t["year"]) +
                  frame(b"TRK", t["track"]) + frame(b"TCO", t["genre"]) + comment(t["comment"]) +
                  frame(b"TP2", t["albumartist"]) + frame(b"TCM", t["composer"]) +
                  frame(b"TPA", t["disc"]))
        size = len(frames)
        syncsafe = bytes([(size >> 21) & 127, (size >> 14) & 127, (size >> 7) & 127, size & 127])
        with open(path, "rb") as f:
            audio = f.read()
        with open(path, "wb") as f:
            f.write(b"ID3\x02\x00\x00" + syncsafe + frames + audio)
    elif how == "apev2":
        from mutagen.apev2 import APEv2
        a = APEv2()
        a["Artist"], a["Title"], a["Album"], a["Year"] = t["artist"], t["title"], t["album"], t["year"]
        a["Track"], a["Genre"], a["Comment"] = t["track"], t["genre"], t["comment"]
        a["Album Artist"], a["Composer"], a["Disc"] = t["albumartist"], t["composer"], t["disc"]
        a.save(path)
    elif how == "vorbis":
        f = mutagen.File(path)
        f["ARTIST"], f["TITLE"], f["ALBUM"], f["DATE"] = t["artist"], t["title"], t["album"], t["year"]
        f["TRACKNUMBER"], f["GENRE"], f["COMMENT"] = t["track"], t["genre"], t["comment"]
        f["ALBUMARTIST"], f["COMPOSER"], f["DISCNUMBER"] = t["albumartist"], t["composer"], t["disc"]
        f.save()
    elif how == "mp4":
        f = mutagen.File(path)
        f["\xa9ART"], f["\xa9nam"], f["\xa9alb"] = t["artist"], t["title"], t["album"]
        f["\xa9day"], f["\xa9gen"], f["\xa9cmt"] = t["year"], t["genre"], t["comment"]
        f["aART"], f["\xa9wrt"] = t["albumartist"], t["composer"]
        f["trkn"], f["disk"] = [(int(t["track"]), 0)], [(int(t["disc"]), 0)]
        f.save()
    elif how == "asf":
        f = mutagen.File(path)
        f["Author"], f["Title"], f["WM/AlbumTitle"] = t["artist"], t["title"], t["album"]
        f["WM/Year"], f["WM/TrackNumber"], f["WM/Genre"] = t["year"], t["track"], t["genre"]
        f["Description"], f["WM/AlbumArtist"] = t["comment"], t["albumartist"]
        f["WM/Composer"], f["WM/PartOfSet"] = t["composer"], t["disc"]
        f.save()


def taglib_tag(path):
    t = TAGS
    run(TAGLIB_TAG, path, f"ARTIST={t['artist']}", f"TITLE={t['title']}", f"ALBUM={t['album']}",
        f"DATE={t['year']}", f"TRACKNUMBER={t['track']}", f"GENRE={t['genre']}",
        f"COMMENT={t['comment']}", f"ALBUMARTIST={t['albumartist']}",
        f"COMPOSER={t['composer']}", f"DISCNUMBER={t['disc']}")


def mutagen_read(path, name, tagger):
    """What mutagen reads: the stream facts, and that the tags are there."""
    import mutagen
    f = mutagen.File(path)
    info = f.info
    fact(name, "tagger", tagger)
    fact(name, "length", repr(info.length))
    fact(name, "sample_rate", getattr(info, "sample_rate", 0))
    fact(name, "channels", getattr(info, "channels", 0))
    tags = f.tags
    if tags is None and name.endswith("ape.mp3"):
        from mutagen.apev2 import APEv2
        tags = APEv2(path)
    text = tags.pprint() if tags is not None else ""
    # For v1-only MP3s mutagen shows the v1 tag as ID3 frames too.
    fact(name, "mutagen_has_artist", int(TAGS["artist"] in text or
                                          TAGS["artist"].encode("latin-1", "replace").decode("latin-1") in text))


def make_audio():
    import mutagen
    os.makedirs(out("audio"), exist_ok=True)
    wav = out("audio", "source.wav")
    ffmpeg(sine(), wav)
    for name, args, how in AUDIO:
        base = out("audio", "plain-" + name)
        if name.endswith(".mpc"):
            run("mpcenc", "--silent", "--overwrite", wav, base)
        elif name.endswith(".dsf"):
            make_dsf(base)
        else:
            ffmpeg(["-i", wav, "-map_metadata", "-1", *args], base)
        by_mutagen = out("audio", "mutagen-" + name)
        shutil.copy(base, by_mutagen)
        mutagen_tag(by_mutagen, how)
        mutagen_read(by_mutagen, "audio/mutagen-" + name, "mutagen")
        # TagLib of Debian 12 writes neither ID3v2.2 nor DSF; ID3v1-only and
        # APE-in-MP3 files are mutagen's cases.
        if how not in ("id3v22", "id3v1") and name != "ape.mp3" and not name.endswith(".dsf"):
            by_taglib = out("audio", "taglib-" + name)
            shutil.copy(base, by_taglib)
            taglib_tag(by_taglib)
            mutagen_read(by_taglib, "audio/taglib-" + name, "taglib")
        os.remove(base)
    # Tag texts with a line break and a control character, and a value far
    # longer than one property keeps.
    controls = out("audio", "controls.flac")
    ffmpeg(["-i", wav, "-c:a", "flac"], controls)
    f = mutagen.File(controls)
    f["TITLE"] = "first\nsecond\x01third"
    f["ARTIST"] = "A" * 5000 + "\u00e9"
    f.save()
    os.remove(wav)


# ---------------------------------------------------------------- photos

EXIF_SET = [
    "set Exif.Image.Make Canon",
    "set Exif.Image.Model Canon EOS 5D Mark IV",
    "set Exif.Photo.DateTimeOriginal 2019:06:01 14:30:05",
    "set Exif.Photo.LensModel EF24-105mm f/4L IS USM",
    "set Exif.Photo.ExposureTime 1/250",
    "set Exif.Photo.FNumber 28/10",
    "set Exif.Photo.ISOSpeedRatings 400",
    "set Exif.Photo.FocalLength 50/1",
    "set Exif.Image.Orientation 6",
    "set Exif.GPSInfo.GPSLatitude 48/1 51/1 2940/100",
    "set Exif.GPSInfo.GPSLatitudeRef N",
    "set Exif.GPSInfo.GPSLongitude 2/1 17/1 4020/100",
    "set Exif.GPSInfo.GPSLongitudeRef E",
    "set Exif.GPSInfo.GPSAltitude 355/10",
    "set Exif.GPSInfo.GPSAltitudeRef 0",
    "set Exif.Image.Artist Ann Photographer",
]
XMP_IPTC_SET = [
    "set Xmp.dc.title lang=x-default Eiffel Tower at night",
    "set Xmp.dc.subject Paris",
    "set Xmp.dc.subject Night",
    "set Xmp.xmp.Rating 4",
    "set Iptc.Application2.ObjectName Eiffel Tower",
    "set Iptc.Application2.Keywords Paris",
    "add Iptc.Application2.Keywords Night",
]


def exiv2_set(path, commands):
    args = ["exiv2"]
    for c in commands:
        args += ["-M", c]
    run(*args, "mo", path)


def exiv2_read(path, name):
    """`exiv2 -pa`: key, type, count, value per line."""
    result = subprocess.run(["exiv2", "-pa", path], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        parts = line.split(None, 3)
        if len(parts) >= 3:
            fact(name, "exiv2:" + parts[0], parts[3] if len(parts) == 4 else "")
    kind = "tiff:" if path.endswith(".dng") else ""
    size = subprocess.run(["identify", "-format", "%w x %h", kind + path + "[0]"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
    fact(name, "dimensions", size.strip())


def make_photos():
    os.makedirs(out("photos"), exist_ok=True)
    for ext in ("jpg", "tif", "png", "webp"):
        path = out("photos", "photo." + ext)
        run("convert", "-size", "320x240", "gradient:red-blue", path)
        exiv2_set(path, EXIF_SET + (XMP_IPTC_SET if ext != "webp" else XMP_IPTC_SET[:4]))
        exiv2_read(path, "photos/photo." + ext)
    # HEIC: ImageMagick carries the EXIF block of the JPEG over (exiv2 of
    # Debian 12 reads HEIF but does not write it).
    run("convert", out("photos", "photo.jpg"), out("photos", "photo.heic"))
    exiv2_read(out("photos", "photo.heic"), "photos/photo.heic")
    # A DNG raw file: a TIFF with the DNG version tag.
    dng = out("photos", "photo.dng")
    run("convert", "-size", "320x240", "gradient:red-blue", "tiff:" + dng)
    exiv2_set(dng, ["set Exif.Image.DNGVersion 1 4 0 0"] + EXIF_SET)
    exiv2_read(dng, "photos/photo.dng")
    write_linear_dng(out("photos", "linear.dng"))
    # A photo with the camera's own thumbnail in its EXIF data (exiv2 -it
    # inserts the file NAME-thumb.jpg).
    thumbed = out("photos", "thumbed.jpg")
    run("convert", "-size", "640x480", "gradient:green-blue", thumbed)
    run("convert", "-size", "160x120", "gradient:green-blue", out("photos", "thumbed-thumb.jpg"))
    exiv2_set(thumbed, EXIF_SET[:3])
    run("exiv2", "-it", "insert", thumbed)
    os.remove(out("photos", "thumbed-thumb.jpg"))
    exiv2_read(thumbed, "photos/thumbed.jpg")
    # A photo with no metadata at all, and one whose texts hold line breaks,
    # control characters and bytes that are no UTF-8.
    bare = out("photos", "bare.jpg")
    run("convert", "-size", "64x48", "gradient:red-blue", bare)
    exiv2_read(bare, "photos/bare.jpg")
    controls = out("photos", "controls.jpg")
    run("convert", "-size", "64x48", "gradient:red-blue", controls)
    subprocess.run([b"exiv2", b"-M", b"set Exif.Image.ImageDescription Line one\nLine two\x07\xffend",
                    b"-M", b"set Exif.Image.Artist " + b"x" * 5000, b"mo", controls.encode()],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    exiv2_read(controls, "photos/controls.jpg")


def write_linear_dng(path, w=64, h=48):
    """A linear (demosaiced) DNG of 16-bit RGB: a TIFF of one strip with the
    DNG version and camera model tags, which libraw develops."""
    pix = b"".join(struct.pack("<HHH", x * 1000 % 65535, y * 1300 % 65535, 30000)
                   for y in range(h) for x in range(w))
    n = 13
    bits_at = 8 + 2 + n * 12 + 4
    model_at = bits_at + 6
    pix_at = model_at + 8
    entries = [(254, 4, 1, 0), (256, 4, 1, w), (257, 4, 1, h), (258, 3, 3, bits_at),
               (259, 3, 1, 1), (262, 3, 1, 34892), (273, 4, 1, pix_at), (277, 3, 1, 3),
               (278, 4, 1, h), (279, 4, 1, len(pix)), (284, 3, 1, 1),
               (50706, 1, 4, 0x00000401), (50708, 2, 8, model_at)]
    out_bytes = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", n)
    for tag, typ, count, value in entries:
        if typ == 3 and count == 1:
            out_bytes += struct.pack("<HHIHH", tag, typ, count, value, 0)
        else:
            out_bytes += struct.pack("<HHII", tag, typ, count, value)
    out_bytes += struct.pack("<I", 0) + struct.pack("<HHH", 16, 16, 16) + b"TestCam\x00" + pix
    with open(path, "wb") as f:
        f.write(out_bytes)


# ---------------------------------------------------------------- films

def ffprobe(path, name):
    result = subprocess.run(["ffprobe", "-v", "error", "-print_format", "json", "-show_format",
                             "-show_streams", path], stdout=subprocess.PIPE, check=True)
    probe = json.loads(result.stdout)
    fmt = probe["format"]
    fact(name, "duration", fmt.get("duration", ""))
    fact(name, "format_long_name", fmt.get("format_long_name", ""))
    fact(name, "title", fmt.get("tags", {}).get("title", ""))
    audio = [s for s in probe["streams"] if s["codec_type"] == "audio"]
    video = [s for s in probe["streams"] if s["codec_type"] == "video"]
    if video:
        v = video[0]
        fact(name, "video_codec", v["codec_name"])
        fact(name, "width", v["width"])
        fact(name, "height", v["height"])
        fact(name, "avg_frame_rate", v.get("avg_frame_rate", ""))
    fact(name, "audio_codecs", ", ".join(dict.fromkeys(s["codec_name"] for s in audio)))
    if audio:
        fact(name, "channels", audio[0]["channels"])
    fact(name, "languages", ", ".join(dict.fromkeys(
        s.get("tags", {}).get("language", "") for s in audio if s.get("tags", {}).get("language"))))


FILMS = [
    ("film.mp4", ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"]),
    ("film.mkv", ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "libopus"]),
    ("film.webm", ["-c:v", "libvpx", "-deadline", "realtime", "-b:v", "200k", "-c:a", "libvorbis"]),
    ("film.avi", ["-c:v", "mpeg4", "-c:a", "libmp3lame"]),
]


def make_films():
    os.makedirs(out("films"), exist_ok=True)
    for name, args in FILMS:
        path = out("films", name)
        ffmpeg(["-f", "lavfi", "-i", "testsrc=duration=4:size=320x240:rate=25",
                "-f", "lavfi", "-i", "sine=frequency=440:duration=4",
                "-f", "lavfi", "-i", "sine=frequency=660:duration=4",
                "-map", "0:v", "-map", "1:a", "-map", "2:a", *args,
                "-metadata", "title=A Test Film",
                "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fra",
                "-ac", "2"], path)
        ffprobe(path, "films/" + name)


# ---------------------------------------------------------------- PDF

def pdf_string(text):
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def write_pdf(path, pages, info, compress=False, extra_stream=None):
    """A PDF of pages of Helvetica text lines: the catalog, a page tree, one
    content stream per page, an information dictionary, a cross-reference
    table."""
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)
    catalog = add(None)
    tree = add(None)
    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    kids = []
    for lines in pages:
        content = "BT /F1 12 Tf 72 720 Td 14 TL " + " ".join(
            pdf_string(line) + " '" for line in lines) + " ET"
        data = content.encode("latin-1")
        if extra_stream is not None:
            data = extra_stream
        if compress:
            data = zlib.compress(data, 9)
            stream = add(b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data +
                         b"\nendstream")
        else:
            stream = add(b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
        kids.append(add(("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] "
                         "/Resources << /Font << /F1 %d 0 R >> >> /Contents %d 0 R >>"
                         % (tree, font, stream)).encode()))
    objects[catalog - 1] = b"<< /Type /Catalog /Pages %d 0 R >>" % tree
    objects[tree - 1] = ("<< /Type /Pages /Kids [%s] /Count %d >>" % (
        " ".join("%d 0 R" % k for k in kids), len(kids))).encode()
    info_obj = add(("<< " + " ".join("/%s %s" % (k, pdf_string(v)) for k, v in info.items()) +
                    " >>").encode("latin-1"))
    out_bytes = b"%PDF-1.4\n"
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out_bytes))
        out_bytes += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out_bytes)
    out_bytes += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out_bytes += b"%010d 00000 n \n" % o
    out_bytes += (b"trailer\n<< /Size %d /Root %d 0 R /Info %d 0 R >>\nstartxref\n%d\n%%%%EOF\n"
                  % (len(objects) + 1, catalog, info_obj, xref))
    with open(path, "wb") as f:
        f.write(out_bytes)


def pdfinfo(path, name):
    result = subprocess.run(["pdfinfo", "-enc", "UTF-8", path], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        key, _, value = line.partition(":")
        fact(name, "pdfinfo:" + key.strip(), value.strip())
    text = subprocess.run(["pdftotext", "-enc", "UTF-8", path, "-"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL).stdout.decode("utf-8", "replace")
    fact(name, "pdftotext_words", " ".join(text.split()))


def make_pdfs():
    os.makedirs(out("pdf"), exist_ok=True)
    info = {"Title": "Annual Report", "Author": "Ann Writer", "Subject": "Finances",
            "Keywords": "money, budget", "Creator": "make_media.py",
            "CreationDate": "D:20190601143005Z"}
    pages = [["First page line one", "aardvark budget"], ["Second page zebra"],
             ["Third page quokka"]]
    write_pdf(out("pdf", "report.pdf"), pages, info)
    pdfinfo(out("pdf", "report.pdf"), "pdf/report.pdf")
    write_pdf(out("pdf", "compressed.pdf"), pages, info, compress=True)
    pdfinfo(out("pdf", "compressed.pdf"), "pdf/compressed.pdf")


make_audio()
make_photos()
make_films()
make_pdfs()
with open(out("manifest.tsv"), "w", encoding="utf-8") as f:
    for name, key, value in facts:
        f.write(f"{name}\t{key}\t{value.replace(chr(9), ' ').replace(chr(10), ' ')}\n")
