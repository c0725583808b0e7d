// Real readers on files that infobatch-cli rewrote: pdf.js (as Firefox uses it) must take the
// new title from dc:title and the new author from dc:creator, and exiftool must read the same
// XMP. Also checks what --show says about XMP before and after, and the same readers, with
// qpdf and mutool, on files updated incrementally.
//
// Environment: INFOBATCH_CLI (the program), INFOBATCH_TEST_DATA (the fixtures),
// INFOBATCH_NODE_DIR (where pdfjs-dist is installed).

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { setUp } from "./setup.mjs";

const { fail, cli, data, pdfjs } = await setUp("readers");
if (spawnSync("exiftool", ["-ver"]).status !== 0) {
    fail("exiftool is not installed (Debian package libimage-exiftool-perl; scripts/deps.sh installs it)");
}

const values = {
    title: "季度报告：第一季度", author: "张三", subject: "财务摘要", keywords: "预算, 财务; 年度",
    creator: "Writer 文档 2.0", producer: "Scanner Ünit",
};
const keywordItems = ["预算", "财务", "年度"];
// pdf.js looks properties up by the prefix written in the file, so it cannot read
// xmp-prefixes.pdf's Dublin Core at all; exiftool goes by namespace and reads every file.
const pdfjsFiles = ["xmp-gs.pdf", "xmp-gs-objstm.pdf", "xmp-attributes.pdf", "xmp-pdfa.pdf", "xmp-languages.pdf"];
const allFiles = [...pdfjsFiles, "xmp-prefixes.pdf"];
const attributeForm = ["xmp-gs.pdf", "xmp-gs-objstm.pdf", "xmp-attributes.pdf"];

// A zone with minutes, so that the ISO form of the date is checked beyond "Z".
const env = { ...process.env, TZ: "IST-5:30" };

function run(args) {
    const result = spawnSync(cli, ["--lang", "en", ...args], { env, encoding: "utf8" });
    if (result.error) fail(`${cli}: ${result.error.message}`);
    return result;
}

function runJson(args) {
    const result = run(["--json", ...args]);
    try {
        return { status: result.status, json: JSON.parse(result.stdout) };
    } catch {
        fail(`infobatch-cli ${args.join(" ")} printed no JSON: ${result.stdout}${result.stderr}`);
    }
}

async function pdfjsMetadata(file) {
    const document = await pdfjs.getDocument({
        data: new Uint8Array(readFileSync(file)),
        isEvalSupported: false,
        verbosity: 0,
    }).promise;
    try {
        const { info, metadata } = await document.getMetadata();
        return { info, xmp: metadata ? metadata.getAll() : {} };
    } finally {
        await document.destroy();
    }
}

function exiftool(files) {
    const result = spawnSync("exiftool", ["-XMP:all", "-j", ...files], { encoding: "utf8" });
    assert.equal(result.status, 0, result.stderr);
    return Object.fromEntries(JSON.parse(result.stdout).map((tags) => [path.basename(tags.SourceFile), tags]));
}

// "D:20240102030405+05'30'" as exiftool prints XMP dates: "2024:01:02 03:04:05+05:30".
function exifDate(pdfDate) {
    const m = /^D:(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)(Z|[+-]\d\d'\d\d')$/.exec(pdfDate);
    assert.ok(m, `not a full PDF date: ${pdfDate}`);
    const zone = m[7] === "Z" ? "Z" : `${m[7].slice(0, 3)}:${m[7].slice(4, 6)}`;
    return `${m[1]}:${m[2]}:${m[3]} ${m[4]}:${m[5]}:${m[6]}${zone}`;
}

let passed = 0;
let failed = 0;
async function check(name, body) {
    try {
        await body();
        passed++;
        console.log(`ok: ${name}`);
    } catch (error) {
        failed++;
        console.error(`FAILED: ${name}\n${error.stack ?? error}`);
    }
}

const folder = mkdtempSync(path.join(tmpdir(), "infobatch-readers-"));
try {
    for (const name of [...allFiles, "xmp-broken.pdf"]) copyFileSync(path.join(data, name), path.join(folder, name));
    const at = (name) => path.join(folder, name);

    await check("pdf.js reads the Ghostscript title before the rewrite", async () => {
        assert.equal((await pdfjsMetadata(at("xmp-gs.pdf"))).xmp["dc:title"], "Untitled");
    });

    await check("--show marks XMP values that differ from Info", () => {
        const { status, json } = runJson(["--show", at("xmp-pdfa.pdf"), at("xmp-gs.pdf"), at("xmp-broken.pdf")]);
        assert.equal(status, 0);
        const byName = Object.fromEntries(json.files.map((f) => [path.basename(f.path), f]));
        assert.deepEqual(byName["xmp-pdfa.pdf"].xmp, {
            title: "Old title",
            creator: "First Old; Second Old",
            creators: ["First Old", "Second Old"],
            description: "Old subject",
            keywords: "old, words",
            creatortool: "",
            producer: "Archive Writer 2.0",
            differs: ["Author", "Title", "Subject", "Keywords", "Producer"],
        });
        assert.equal(byName["xmp-gs.pdf"].xmp.title, "Untitled");
        // Ghostscript's packet names a CreatorTool its Info dictionary does not hold.
        assert.deepEqual(byName["xmp-gs.pdf"].xmp.differs, ["Creator"]);
        assert.equal(byName["xmp-broken.pdf"].xmp, null);

        const text = run(["--show", at("xmp-pdfa.pdf")]).stdout;
        assert.match(text, /\n  XMP:\n    dc:creator: +First Old; Second Old {3}\[differs from Author\]\n/);
        assert.match(text, /\n    dc:title: +Old title {3}\[differs from Title\]\n/);
    });

    const write = runJson(["-t", values.title, "-a", values.author, "-s", values.subject, "-k", values.keywords,
        "--creator", values.creator, "--producer", values.producer, ...allFiles.map(at)]);
    await check("infobatch-cli rewrites every file", () => {
        assert.equal(write.status, 0, JSON.stringify(write.json));
        for (const file of write.json.files) {
            assert.equal(file.code, 3, file.path);
            assert.equal(file.reason, undefined, file.path);
        }
    });

    const after = runJson(["--show", ...allFiles.map(at)]).json.files;
    const modDates = Object.fromEntries(after.map((f) => [path.basename(f.path), f.info.ModDate]));
    await check("--show finds XMP and Info in step after the rewrite", () => {
        for (const file of after) {
            assert.equal(file.xmp.title, values.title, file.path);
            assert.deepEqual(file.xmp.differs, [], file.path);
        }
    });

    for (const name of pdfjsFiles) {
        await check(`pdf.js: ${name}`, async () => {
            const { info, xmp } = await pdfjsMetadata(at(name));
            assert.equal(xmp["dc:title"], values.title);
            assert.deepEqual(xmp["dc:creator"], [values.author]);
            assert.equal(xmp["dc:description"], values.subject);
            assert.deepEqual(xmp["dc:subject"], keywordItems);
            // pdf.js reads no property written as an attribute, as Ghostscript writes these
            // two; exiftool checks those below.
            if (!attributeForm.includes(name)) {
                assert.equal(xmp["xmp:creatortool"], values.creator);
                assert.equal(xmp["pdf:producer"], values.producer);
            }
            assert.equal(info.Title, values.title);
            assert.equal(info.Author, values.author);
            assert.equal(info.Creator, values.creator);
            assert.equal(info.Producer, values.producer);
        });
    }

    const exif = exiftool(allFiles.map(at));
    for (const name of allFiles) {
        await check(`exiftool: ${name}`, () => {
            const tags = exif[name];
            assert.ok(tags, `exiftool did not read ${name}`);
            assert.equal(tags.Title, values.title);
            assert.equal(tags.Creator, values.author);
            assert.equal(tags.Description, values.subject);
            assert.equal(tags.Keywords, values.keywords);
            assert.deepEqual(tags.Subject, keywordItems);
            assert.equal(tags.CreatorTool, values.creator);
            assert.equal(tags.Producer, values.producer);
            assert.equal(tags.ModifyDate, exifDate(modDates[name]));
            assert.equal(tags.MetadataDate, exifDate(modDates[name]));
            if (name === "xmp-pdfa.pdf") {
                assert.equal(tags.Part, 1);
                assert.equal(tags.Conformance, "B");
            }
        });
    }

    await check("an unreadable packet is kept and the file is complete with a note", () => {
        const before = readFileSync(at("xmp-broken.pdf"), "latin1");
        const packet = before.slice(before.indexOf("<?xpacket begin"), before.indexOf("<?xpacket end='w'?>"));
        const { status, json } = runJson(["-t", values.title, at("xmp-broken.pdf")]);
        assert.equal(status, 0);
        assert.equal(json.files[0].code, 3);
        assert.match(json.files[0].reason, /XMP metadata could not be updated/);
        assert.ok(readFileSync(at("xmp-broken.pdf"), "latin1").includes(packet));
        const text = run(["-t", values.title, at("xmp-broken.pdf")]);
        assert.equal(text.status, 0);
        assert.match(text.stdout, /: Complete \(.*XMP metadata could not be updated/);
    });

    // The same readers on an incremental update: the old bytes stay first, unchanged, and
    // what is appended must be read as the newest version by every reader.
    const updated = (name) => path.join(folder, `update-${name}`);
    for (const name of pdfjsFiles) copyFileSync(path.join(data, name), updated(name));
    const update = runJson(["--incremental", "-t", values.title, "-a", values.author, ...pdfjsFiles.map(updated)]);
    await check("--incremental updates every file", () => {
        assert.equal(update.status, 0, JSON.stringify(update.json));
        for (const file of update.json.files) assert.equal(file.code, 3, file.path);
    });
    for (const name of pdfjsFiles) {
        await check(`incremental: ${name} keeps its bytes, and pdf.js, qpdf and mutool read the update`, async () => {
            const source = readFileSync(path.join(data, name));
            const bytes = readFileSync(updated(name));
            assert.ok(bytes.length > source.length);
            assert.ok(bytes.subarray(0, source.length).equals(source), "the old bytes changed");
            const { info, xmp } = await pdfjsMetadata(updated(name));
            assert.equal(info.Title, values.title);
            assert.equal(xmp["dc:title"], values.title);
            assert.deepEqual(xmp["dc:creator"], [values.author]);
            const qpdf = spawnSync("qpdf", ["--check", updated(name)], { encoding: "utf8" });
            assert.equal(qpdf.status, 0, qpdf.stdout + qpdf.stderr);
            const mutool = spawnSync("mutool", ["info", updated(name)], { encoding: "utf8" });
            assert.equal(mutool.status, 0, mutool.stderr);
            assert.doesNotMatch(mutool.stderr, /error/i);
        });
    }
} finally {
    rmSync(folder, { recursive: true, force: true });
}

console.log(`${passed} passed, ${failed} failed`);
process.exitCode = failed === 0 ? 0 : 1;
