#!/usr/bin/env bash
# Builds the libFuzzer targets with the sanitizers and runs each of them for SECONDS (default 60),
# FUZZ_PARALLEL (default 6) at a time, from seed files made here with the real encoders and taggers.
# Usage: ./fuzz.sh [SECONDS] [TARGET...]   (all targets when none are named)
# Findings go to build-fuzz/findings/<target>/; the exit status is non-zero when there are any.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$root/build-fuzz"
targets=(fuzz-scan-container fuzz-is-safe-xml fuzz-scan-mpeg-frames fuzz-find-flac-end
    fuzz-open-wav fuzz-open-aiff fuzz-open-flac fuzz-open-ogg fuzz-open-opus fuzz-open-mp3 fuzz-mp3-seek fuzz-opus-seek fuzz-xing-tag
    fuzz-tags-id3 fuzz-tags-riff fuzz-tags-flac fuzz-tags-ogg fuzz-tags-mp4 fuzz-decode-tag-text fuzz-image-pixel-count
    fuzz-folder-picture fuzz-load-cache fuzz-load-cache-zlib fuzz-instance-message fuzz-instance-listener fuzz-playlist-file
    fuzz-settings-restore)
if [ $# -gt 1 ]; then
    shift
    targets=("$@")
fi

"$root/tools/ensure-packages.sh" fuzz

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DOVRIN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" -j "${FUZZ_BUILD_JOBS:-4}" "${targets[@]}"

#==============================================================================
# Seeds: short, quiet, low-rate material in every container and codec the player opens.

material="$build/material"
seeds="$build/seeds"
rm -rf "$material" "$seeds"
mkdir -p "$material" "$seeds"

(
    cd "$material"
    quiet=(-hide_banner -loglevel error -y)

    sox -n -r 8000 -c 1 -b 16 src8k.wav synth 1 sine 440 gain -6
    sox -n -r 8000 -c 2 -b 16 src8k-stereo.wav synth 0.5 sine 440 sine 660 gain -6
    sox -n -r 44100 -c 1 -b 16 src44k.wav synth 0.5 sine 440 gain -6

    sox src8k.wav -b 8 -e unsigned-integer pcm8.wav
    cp src8k.wav pcm16.wav
    sox src8k-stereo.wav -b 24 pcm24.wav
    sox src8k.wav -b 32 -e signed-integer pcm32.wav
    sox src8k.wav -b 32 -e floating-point float32.wav
    ffmpeg "${quiet[@]}" -i src8k.wav -rf64 always -c:a pcm_s16le rf64.wav
    ffmpeg "${quiet[@]}" -i src8k.wav -c:a pcm_s16le -metadata title=Seed -metadata artist=Ovrin info.wav
    ffmpeg "${quiet[@]}" -i src8k.wav -c:a pcm_s16le -write_bext 1 -metadata description=Seed bext.wav
    ffmpeg "${quiet[@]}" -i src8k.wav -c:a libmp3lame -b:a 32k -f wav mpeg.wav

    sox src8k.wav pcm16.aiff
    sox src8k-stereo.wav -b 24 pcm24.aiff
    sox src8k.wav pcm16.aifc
    ffmpeg "${quiet[@]}" -i src8k.wav -c:a pcm_s16le -f aiff sowt.aifc

    flac -s -f --blocksize=1152 -o frames.flac src8k.wav
    flac -s -f -8 -o stereo.flac src8k-stereo.wav
    { printf 'ID3\x04\x00\x00\x00\x00\x00\x0a'; head -c 10 /dev/zero; cat frames.flac; } >id3.flac

    mpeg1=(--quiet -b 32 --resample 44.1)
    lame "${mpeg1[@]}" src44k.wav mpeg1.mp3
    lame --quiet -b 8 --resample 22.05 src44k.wav mpeg2.mp3
    lame --quiet -b 8 --resample 8 src44k.wav mpeg25.mp3
    lame --quiet -V 9 --resample 44.1 src44k.wav vbr.mp3
    lame "${mpeg1[@]}" -t src44k.wav noinfo.mp3
    lame "${mpeg1[@]}" --id3v2-only --tt Seed --ta Ovrin src44k.wav id3v2.mp3
    lame "${mpeg1[@]}" --id3v1-only --tt Seed --ta Ovrin src44k.wav id3v1.mp3
    ffmpeg "${quiet[@]}" -i src44k.wav -c:a mp2 -b:a 32k -f mp2 layer2.mp3

    oggenc -Q -q 0 -o vorbis.ogg src8k.wav
    opusenc --quiet --bitrate 12 src8k.wav opus.opus
    opusenc --quiet --bitrate 16 src8k-stereo.wav stereo.opus
    cat opus.opus stereo.opus >chained.opus

    # Tagged material, written by the taggers themselves.
    ffmpeg "${quiet[@]}" -f lavfi -i color=c=red:s=16x12 -frames:v 1 pic.png
    ffmpeg "${quiet[@]}" -f lavfi -i color=c=blue:s=16x12 -frames:v 1 pic.jpg
    ffmpeg "${quiet[@]}" -f lavfi -i color=c=green:s=16x12 -frames:v 1 pic.gif
    # Folder pictures: large enough to be scaled down, and in the pixel formats that scanners write.
    ffmpeg "${quiet[@]}" -f lavfi -i testsrc=s=400x320 -frames:v 1 big.png
    ffmpeg "${quiet[@]}" -f lavfi -i testsrc=s=400x320 -frames:v 1 -q:v 20 big.jpg
    ffmpeg "${quiet[@]}" -f lavfi -i testsrc=s=24x20 -frames:v 1 -pix_fmt gray grey.png
    ffmpeg "${quiet[@]}" -f lavfi -i testsrc=s=24x20 -frames:v 1 -pix_fmt pal8 palette.png
    ffmpeg "${quiet[@]}" -f lavfi -i testsrc=s=24x20 -frames:v 1 -pix_fmt rgba alpha.png
    ffmpeg "${quiet[@]}" -f lavfi -i testsrc=s=24x20 -frames:v 1 -pix_fmt rgb48be deep.png
    ffmpeg "${quiet[@]}" -f lavfi -i testsrc=s=24x20 -frames:v 1 -pix_fmt gray grey.jpg
    py=/usr/bin/python3

    cp mpeg1.mp3 id3v23.mp3
    id3v2 -2 -t 'Seed Title' -a 'Seed Artist' -A 'Seed Album' id3v23.mp3
    cp mpeg1.mp3 id3both.mp3
    id3v2 -t 'Seed Title' -a 'Seed Artist' -A "$(printf 'Caf\351')" id3both.mp3
    for version in 3 4; do
        for encoding in 0 1 2 3; do
            cp mpeg1.mp3 "id3v2$version-enc$encoding.mp3"
            "$py" - "id3v2$version-enc$encoding.mp3" "$version" "$encoding" <<'PY'
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, APIC
path, version, encoding = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
t = ID3()
t.add(TIT2(encoding=encoding, text="T\u00eftle"))
t.add(TPE1(encoding=encoding, text="Artist"))
t.add(TALB(encoding=encoding, text="Album"))
t.add(APIC(encoding=encoding, mime="image/jpeg", type=0, desc="d\u00e9sc", data=open("pic.jpg", "rb").read()))
t.add(APIC(encoding=encoding, mime="image/png", type=3, desc="", data=open("pic.png", "rb").read()))
t.save(path, v2_version=version, v1=2)
PY
        done
    done

    cp frames.flac tagged.flac
    metaflac --set-tag=TITLE=Seed --set-tag=artist=Ovrin --set-tag=Album=Seeds \
        --import-picture-from="4||||pic.jpg" --import-picture-from="3||||pic.png" tagged.flac
    cp id3.flac id3tagged.flac
    metaflac --set-tag=TITLE=Seed id3tagged.flac

    cp vorbis.ogg tagged.ogg
    vorbiscomment -w -t 'TITLE=Seed' -t 'artist=Ovrin' -t 'ALBUM=Seeds' tagged.ogg
    opusenc --quiet --bitrate 12 --title Seed --artist Ovrin --album Seeds --picture "3||||pic.png" src8k.wav tagged.opus
    cp vorbis.ogg picture.ogg
    "$py" - picture.ogg <<'PY'
import sys, base64
from mutagen import File
from mutagen.flac import Picture
f = File(sys.argv[1])
p = Picture()
p.type = 3
p.mime = "image/gif"
p.data = open("pic.gif", "rb").read()
f["metadata_block_picture"] = [base64.b64encode(p.write()).decode("ascii")]
f["title"] = ["Seed"]
f.save()
PY

    ffmpeg "${quiet[@]}" -i src8k.wav -c:a aac -b:a 16k -movflags +faststart \
        -metadata title=Seed -metadata artist=Ovrin -metadata album=Seeds tagged.m4a
    cp tagged.m4a cover.m4a
    "$py" - cover.m4a <<'PY'
import sys
from mutagen.mp4 import MP4, MP4Cover
f = MP4(sys.argv[1])
f["covr"] = [MP4Cover(open("pic.png", "rb").read(), imageformat=MP4Cover.FORMAT_PNG)]
f["\xa9alb"] = ["Seeds"]
f.save()
PY

    for f in pcm16.wav pcm16.aiff; do
        cp "$f" "id3-$f"
        "$py" - "id3-$f" <<'PY'
import sys
from mutagen import File
from mutagen.id3 import TIT2, TPE1, APIC
f = File(sys.argv[1])
f.add_tags()
f.tags.add(TIT2(encoding=3, text="Seed"))
f.tags.add(TPE1(encoding=1, text="Ovrin"))
f.tags.add(APIC(encoding=0, mime="image/png", type=3, desc="", data=open("pic.png", "rb").read()))
f.save()
PY
    done
)

# Little-endian 32-bit number, as bytes.
le32()
{
    local v="$1" i
    for i in 0 8 16 24; do
        printf "\\x$(printf %02x $(((v >> i) & 255)))"
    done
}

# Writes a RIFF WAVE whose iXML chunk holds the given text, for the chunks that carry XML.
ixmlWave()
{
    local xml="$1"
    local n=${#xml}
    local pad=$((n % 2))
    printf 'RIFF'
    le32 $((4 + 24 + 8 + n + pad + 8 + 16))
    printf 'WAVE'
    printf 'fmt '
    le32 16
    printf '\x01\x00\x01\x00\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00'
    printf 'iXML'
    le32 "$n"
    printf '%s' "$xml"
    head -c "$pad" /dev/zero
    printf 'data'
    le32 16
    head -c 16 /dev/zero
}

xmlSnippets=(
    '<?xml version="1.0" encoding="UTF-8"?><BWFXML><IXML_VERSION>1.5</IXML_VERSION><ASWG><tempo>120</tempo></ASWG></BWFXML>'
    '<ebucore:ebuCoreMain xmlns:ebucore="urn:ebu"><ebucore:coreMetadata><ebucore:title>Seed</ebucore:title></ebucore:coreMetadata></ebucore:ebuCoreMain>'
    '<a x="1" y='"'"'2'"'"'><b/><!-- note --><![CDATA[<raw>]]>&amp;&lt;&#65;</a>'
    '<?pi data?><root><x><y><z>text</z></y></x></root>'
    '<!DOCTYPE a [<!ENTITY e "x">]><a>&e;</a>'
    '<a><b></a>'
    '<a attr="unclosed></a>'
)

mkdir -p "$seeds/fuzz-is-safe-xml"
for i in "${!xmlSnippets[@]}"; do
    printf '%s' "${xmlSnippets[$i]}" >"$seeds/fuzz-is-safe-xml/snippet$i.xml"
    ixmlWave "${xmlSnippets[$i]}" >"$material/ixml$i.wav"
done

# Copies material into a target's seeds, cut to a size the fuzzer handles quickly.
seed()
{
    local target="$1"
    shift
    mkdir -p "$seeds/$target"
    for f in "$@"; do
        head -c 65536 "$material/$f" >"$seeds/$target/$f"
    done
}

seed fuzz-scan-container pcm8.wav pcm16.wav pcm24.wav pcm32.wav float32.wav rf64.wav info.wav bext.wav mpeg.wav \
    ixml0.wav ixml1.wav ixml2.wav pcm16.aiff pcm24.aiff pcm16.aifc sowt.aifc
seed fuzz-scan-mpeg-frames mpeg1.mp3 mpeg2.mp3 mpeg25.mp3 vbr.mp3 noinfo.mp3 id3v2.mp3 id3v1.mp3 layer2.mp3
seed fuzz-find-flac-end frames.flac stereo.flac id3.flac
seed fuzz-tags-id3 id3v23.mp3 id3both.mp3 id3v1.mp3 id3v2.mp3 id3v23-enc0.mp3 id3v23-enc1.mp3 id3v24-enc0.mp3 \
    id3v24-enc1.mp3 id3v24-enc2.mp3 id3v24-enc3.mp3
seed fuzz-tags-riff info.wav id3-pcm16.wav id3-pcm16.aiff pcm16.aifc bext.wav
seed fuzz-tags-flac tagged.flac id3tagged.flac frames.flac
seed fuzz-tags-ogg tagged.ogg tagged.opus picture.ogg opus.opus
seed fuzz-tags-mp4 tagged.m4a cover.m4a
seed fuzz-image-pixel-count pic.png pic.jpg pic.gif

# The text decoder's first byte picks the encoding (-1 to 3 as 0 to 4).
mkdir -p "$seeds/fuzz-decode-tag-text"
printf '\x00Caf\xe9'>"$seeds/fuzz-decode-tag-text/latin1"
printf '\x01Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xb5'>"$seeds/fuzz-decode-tag-text/utf8"
printf '\x02\xff\xfeA\x00\x3c\xd8\xb5\xdf'>"$seeds/fuzz-decode-tag-text/utf16"
printf '\x03\x00A\x04\x16\xd8\x00'>"$seeds/fuzz-decode-tag-text/utf16be"
printf '\x04\xef\xbb\xbf e\xcc\x81\xcc\x81\xcc\x81\xcc\x81 '>"$seeds/fuzz-decode-tag-text/marks"

# Each reader target names its input with one extension; other formats under that name are seeds too.
seed fuzz-open-wav pcm8.wav pcm16.wav pcm24.wav pcm32.wav float32.wav rf64.wav info.wav bext.wav mpeg.wav ixml0.wav mpeg1.mp3
seed fuzz-open-aiff pcm16.aiff pcm24.aiff pcm16.aifc sowt.aifc pcm16.wav
seed fuzz-open-flac frames.flac stereo.flac id3.flac tagged.flac
seed fuzz-open-ogg vorbis.ogg tagged.ogg opus.opus
seed fuzz-open-opus opus.opus stereo.opus chained.opus tagged.opus vorbis.ogg
seed fuzz-open-mp3 mpeg1.mp3 mpeg2.mp3 mpeg25.mp3 vbr.mp3 noinfo.mp3 id3v2.mp3 id3v1.mp3 layer2.mp3 mpeg.wav pcm16.wav stereo.flac

# Copies material into a target's seeds after the given bytes (written as printf escapes).
prefixedSeed()
{
    local target="$1" prefix="$2" file="$3"
    mkdir -p "$seeds/$target"
    { printf "$prefix"; head -c 65536 "$material/$file"; } >"$seeds/$target/$file"
}

# The seek targets' first 8 bytes place four reads: near the start, the middle, the end and past it.
places='\x00\x10\x00\x80\xf0\xff\xff\xff'
for f in mpeg1.mp3 mpeg2.mp3 mpeg25.mp3 vbr.mp3 noinfo.mp3 id3v2.mp3 layer2.mp3; do prefixedSeed fuzz-mp3-seek "$places" "$f"; done
for f in opus.opus stereo.opus chained.opus tagged.opus; do prefixedSeed fuzz-opus-seek "$places" "$f"; done

# The tag target's first byte is where the first frame starts.
for f in mpeg1.mp3 vbr.mp3 noinfo.mp3 mpeg2.mp3; do prefixedSeed fuzz-xing-tag '\x00' "$f"; done

# The folder picture target's first byte picks the picture's name, the rest is the picture.
for f in pic.png pic.jpg pic.gif big.png big.jpg grey.png palette.png alpha.png deep.png grey.jpg; do
    case "$f" in
        *.png) prefixedSeed fuzz-folder-picture '\x01' "$f" ;;
        *) prefixedSeed fuzz-folder-picture '\x00' "$f" ;;
    esac
done

# Playlists as the player writes them and as people edit them.
mkdir -p "$seeds/fuzz-playlist-file"
printf '/music/a.flac\n/music/with space/b.mp3\n/m\xc3\xbcsic/c.opus' >"$seeds/fuzz-playlist-file/written.txt"
printf '/music/a.flac\r\n\r\n  \r\nrelative.mp3\r\n/music/../b.wav/\r\n//music//c.ogg\r\n\xef\xbb\xbf/d.aiff\n' >"$seeds/fuzz-playlist-file/edited.txt"

# Tokens of the formats, so that mutations can form chunk and tag names in one step.
dictionary()
{
    local name="$1"
    shift
    for token in "$@"; do
        printf '"%s"\n' "$token"
    done >"$seeds/$name.dict"
}

containerTokens=(RIFF WAVE RF64 BW64 ds64 'fmt ' data fact LIST adtl labl note ltxt iXML axml 'cue ' smpl inst bext
    FORM AIFF AIFC COMM SSND MARK INST COMT cate NONE twos sowt fl32 FL32)
mpegTokens=(ID3 TAG APET LYRI Xing Info VBRI)
xmlTokens=('<?' '?>' '<!--' '-->' '<![CDATA[' ']]>' '</' '/>' '&amp;' '&#' '<!DOCTYPE' '<!ENTITY' '\"' "'")
dictionary fuzz-scan-container "${containerTokens[@]}"
dictionary fuzz-is-safe-xml "${xmlTokens[@]}"
dictionary fuzz-scan-mpeg-frames "${mpegTokens[@]}"
dictionary fuzz-find-flac-end fLaC ID3
readerTokens=("${containerTokens[@]}" "${mpegTokens[@]}" fLaC OggS OpusHead OpusTags '\x01vorbis' ftyp)
for t in fuzz-open-wav fuzz-open-aiff fuzz-open-flac fuzz-open-ogg fuzz-open-opus fuzz-open-mp3; do dictionary "$t" "${readerTokens[@]}"; done
dictionary fuzz-mp3-seek "${mpegTokens[@]}"
dictionary fuzz-opus-seek OggS OpusHead OpusTags
dictionary fuzz-xing-tag Xing Info '\xff\xfb' '\xff\xf3' '\xff\xe3'
dictionary fuzz-playlist-file '\x0d\x0a' '/' '/../' '/./' '\xef\xbb\xbf' '\xc3\xbc' '\xed\xa0\x80'
id3Tokens=(ID3 TAG TIT2 TPE1 TALB APIC TT2 TP1 TAL PIC image/jpeg image/png '\xff\xfe' '\xfe\xff')
commentTokens=(TITLE= ARTIST= ALBUM= METADATA_BLOCK_PICTURE= '\x03vorbis' OpusTags OggS fLaC)
dictionary fuzz-tags-id3 "${id3Tokens[@]}"
dictionary fuzz-tags-riff RIFF WAVE FORM AIFF AIFC LIST INFO INAM IART IPRD 'id3 ' 'ID3 ' "${id3Tokens[@]}"
dictionary fuzz-tags-flac "${commentTokens[@]}" "${id3Tokens[@]}"
dictionary fuzz-tags-ogg "${commentTokens[@]}"
dictionary fuzz-tags-mp4 ftyp moov udta meta hdlr ilst data covr '\xa9nam' '\xa9ART' '\xa9alb'
dictionary fuzz-decode-tag-text '\xff\xfe' '\xfe\xff' '\xef\xbb\xbf' '\xcc\x81' '\xed\xa0\x80' '\xf0\x9f\x8e\xb5'
pictureTokens=('\x89PNG' IHDR IDAT IEND PLTE tRNS GIF89a '\xff\xd8' '\xff\xc0' '\xff\xc2' '\xff\xda' '\xff\xd9' '\x21\xf9' '\x2c')
dictionary fuzz-folder-picture "${pictureTokens[@]}"
dictionary fuzz-image-pixel-count '\x89PNG' IHDR IDAT IEND GIF89a '\xff\xd8' '\xff\xc0' '\xff\xc2' '\xff\xda' '\xff\xd9' '\x21\xf9' '\x2c'

# The cache targets write their own seeds: cache files saved by the cache itself, and for the
# compressing target the trees inside them.
cacheTokens=('analysis\x00' 'version\x00' 'track\x00' 'id\x00' 'lufs\x00' 'peak\x00' 'bpm\x00' 'key\x00'
    'mono\x00' 'seconds\x00' 'used\x00' 'wave\x00' '\x05\x01' '\x09\x04' '\x09\x06' '\x01\x02' '\x01\x03'
    '\x02\xb1\x04\x08' '\x84\xff\xff\xff\x7f')
for t in "${targets[@]}"; do
    case "$t" in
        fuzz-load-cache | fuzz-load-cache-zlib)
            "$build/bin/$t" --write-seeds "$seeds/$t"
            dictionary "$t" "${cacheTokens[@]}"
            ;;
        fuzz-settings-restore)
            "$build/bin/$t" --write-seeds "$seeds/$t"
            dictionary "$t" '<?xml version=' '<PROPERTIES>' '</PROPERTIES>' '<VALUE name=' ' val=' '/>' '\"' \
                scale finish vu volume repeat shuffle even current position '&#' '&amp;' 1e308 nan inf
            ;;
        fuzz-instance-message | fuzz-instance-listener)
            "$build/bin/$t" --write-seeds "$seeds/$t"
            dictionary "$t" OVR1 '\x00\x00\x00\x00' '\x01\x00\x00\x00' '\xc3\xbc' '\xed\xa0\x80' '\xf4\x90\x80\x80'
            ;;
    esac
done

#==============================================================================
# One process per target, a few at a time: many at once on a shared machine turn slow inputs
# into time-outs.

maxLength()
{
    case "$1" in
        fuzz-scan-container | fuzz-is-safe-xml) echo 1048576 ;;
        # A few frames find what longer files do, many times faster.
        fuzz-open-mp3 | fuzz-mp3-seek | fuzz-xing-tag) echo 8192 ;;
        fuzz-open-* | fuzz-opus-seek) echo 16384 ;;
        *) echo 262144 ;;
    esac
}

export LSAN_OPTIONS="suppressions=$root/fuzz/lsan-suppressions.txt"

parallel="${FUZZ_PARALLEL:-6}"
echo "Fuzzing ${#targets[@]} targets for ${seconds} s each, ${parallel} at a time; logs in $build/logs"

for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
        wait -n || true
    done

    mkdir -p "$build/corpus/$t" "$build/findings/$t" "$build/logs"
    rm -f "$build/findings/$t"/* "$build/logs/$t.rc"
    (
        rc=0
        "$build/bin/$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
            -max_len="$(maxLength "$t")" -dict="$seeds/$t.dict" -print_final_stats=1 \
            -artifact_prefix="$build/findings/$t/" "$build/corpus/$t" "$seeds/$t" \
            >"$build/logs/$t.log" 2>&1 || rc=$?
        echo "$rc" >"$build/logs/$t.rc"
    ) &
done

wait

status=0
for t in "${targets[@]}"; do
    rc="$(cat "$build/logs/$t.rc" 2>/dev/null || echo 1)"
    log="$build/logs/$t.log"
    runs="$(grep -oE 'Done [0-9]+ runs' "$log" | tail -1 | grep -oE '[0-9]+' || true)"
    [ -n "$runs" ] || runs="$(grep -oE 'number_of_executed_units: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$' || true)"
    [ -n "$runs" ] || runs="$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#' || true)"
    findings=("$build/findings/$t"/*)
    if [ -e "${findings[0]}" ]; then
        echo "$t: ${runs:-?} runs, FOUND ${#findings[@]}: $(cd "$build/findings/$t" && ls | tr '\n' ' ')"
        status=1
    elif [ "$rc" -ne 0 ]; then
        echo "$t: ${runs:-?} runs, FAILED with status $rc (see $log)"
        status=1
    else
        echo "$t: ${runs:-?} runs, nothing found"
    fi
done

exit "$status"
