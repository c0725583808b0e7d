// Protected files through infobatch-cli, one case per algorithm, password and permission: the
// outcome and reason of each, and for every file that was changed what real readers see with
// each password: qpdf --check, pdfinfo -upw/-opw, mutool and pdf.js read the new values, and
// qpdf --show-encryption shows the same encryption as before. A file that was not changed must
// be byte for byte as it was.
//
// Environment: INFOBATCH_CLI (the program), INFOBATCH_TEST_DATA (the fixtures),
// INFOBATCH_NODE_DIR (where pdfjs-dist is installed).

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { setUp } from "./setup.mjs";

const { fail, cli, data, pdfjs } = await setUp("protected");
for (const [tool, args] of [["qpdf", ["--version"]], ["pdfinfo", ["-v"]], ["mutool", ["-v"]]]) {
    if (spawnSync(tool, args).error) fail(`${tool} is not installed (scripts/deps.sh installs it)`);
}

// Chinese values, stored as UTF-16 and encrypted like the rest.
const values = { title: "季度报告：第一季度", author: "张三" };
const env = { ...process.env };

const algorithms = ["rc4-40", "rc4-128", "aes-128", "aes-256-r5", "aes-256-r6"];
// file suffix, the password given (null: none), the result; the user password of the file.
const perAlgorithm = [
    ["user", null, "open_failed", /open password: none was given, or the one given is wrong/],
    ["user", "wrong", "open_failed", /open password/],
    ["user", "user", "complete"],
    ["user", "owner", "complete"],
    ["user-locked", "user", "failed", /its permissions do not allow changes: give the owner password/],
    ["user-locked", "owner", "complete"],
    ["open", null, "complete"],
    ["open", "wrong", "complete"],
    ["open-locked", null, "failed", /give the owner password/],
    ["open-locked", "owner", "complete"],
];
const cases = [
    ...algorithms.flatMap((alg) =>
        perAlgorithm.map(([suffix, password, result, reason]) => ({ file: `protected-${alg}-${suffix}.pdf`, password, result, reason })),
    ),
    ...["rc4-128", "aes-128", "aes-256-r6"].map((alg) => ({ file: `protected-${alg}-clearmeta.pdf`, password: "user", result: "complete" })),
    // Both passwords empty: the empty one is the owner's and may change what P forbids.
    { file: "protected-aes-256-r6-no-owner.pdf", password: null, result: "complete" },
];
const userPassword = (file) => (/-(open|no-owner)/.test(file) ? "" : "user");
const ownerPassword = (file) => (file.includes("no-owner") ? "" : "owner");

function run(command, args, options = {}) {
    const result = spawnSync(command, args, { encoding: "utf8", ...options });
    if (result.error) fail(`${command}: ${result.error.message}`);
    return result;
}

const folder = mkdtempSync(path.join(tmpdir(), "infobatch-protected-"));

// The password reaches the CLI in each of its three ways in turn.
function rewrite(file, password, index) {
    const args = ["--lang", "en", "--json", "-t", values.title, "-a", values.author];
    let input;
    if (password !== null) {
        if (index % 3 === 0) {
            args.push("-p", password);
        } else if (index % 3 === 1) {
            const passwordFile = path.join(folder, "password.txt");
            writeFileSync(passwordFile, `${password}\n`);
            args.push("--password-file", passwordFile);
        } else {
            args.push("--password-file", "-");
            input = `${password}\r\n`;
        }
    }
    const result = run(cli, [...args, file], { env, input });
    try {
        return JSON.parse(result.stdout).files[0];
    } catch {
        fail(`infobatch-cli printed no JSON for ${file}: ${result.stdout}${result.stderr}`);
    }
}

function encryption(file, password) {
    const result = run("qpdf", ["--show-encryption", `--password=${password}`, file]);
    assert.ok(result.status === 0 || result.status === 3, result.stderr);
    return result.stdout;
}

function pdfinfo(file, option, password) {
    const result = run("pdfinfo", ["-enc", "UTF-8", ...(password === "" ? [] : [option, password]), file]);
    assert.equal(result.status, 0, result.stderr);
    const field = (name) => (new RegExp(`^${name}: *(.*)$`, "m").exec(result.stdout) ?? [])[1];
    return { title: field("Title"), author: field("Author") };
}

const mutoolScript = path.join(folder, "meta.js");
writeFileSync(
    mutoolScript,
    `var doc = new PDFDocument(scriptArgs[0]);
if (doc.needsPassword() && !doc.authenticatePassword(scriptArgs[1] || "")) throw "password";
print("Title=" + doc.getMetaData("info:Title"));
print("Author=" + doc.getMetaData("info:Author"));
`,
);

function mutool(file, password) {
    const result = run("mutool", ["run", mutoolScript, file, password]);
    assert.equal(result.status, 0, result.stderr);
    return { title: /^Title=(.*)$/m.exec(result.stdout)?.[1], author: /^Author=(.*)$/m.exec(result.stdout)?.[1] };
}

async function pdfjsRead(file, password) {
    const document = await pdfjs.getDocument({
        data: new Uint8Array(readFileSync(file)),
        password,
        isEvalSupported: false,
        verbosity: 0,
    }).promise;
    try {
        const { info, metadata } = await document.getMetadata();
        return { title: info.Title, author: info.Author, xmpTitle: metadata?.get("dc:title"), pages: document.numPages };
    } finally {
        await document.destroy();
    }
}

let passed = 0;
let failed = 0;
try {
    for (const [index, c] of cases.entries()) {
        const name = `${c.file} with ${c.password === null ? "no password" : `"${c.password}"`}`;
        const source = path.join(data, c.file);
        const file = path.join(folder, c.file);
        copyFileSync(source, file);
        const before = readFileSync(file);
        try {
            const outcome = rewrite(file, c.password, index);
            assert.equal(outcome.result, c.result, JSON.stringify(outcome));
            if (c.result !== "complete") {
                assert.match(outcome.reason, c.reason);
                assert.ok(readFileSync(file).equals(before), "the file changed");
            } else {
                assert.equal(outcome.reason, undefined);
                const user = userPassword(c.file);
                const owner = ownerPassword(c.file);
                for (const password of [user, owner]) {
                    const check = run("qpdf", ["--check", `--password=${password}`, file]);
                    assert.equal(check.status, 0, `qpdf --check --password=${password}: ${check.stdout}${check.stderr}`);
                    assert.equal(encryption(file, password), encryption(source, password), `encryption seen with "${password}"`);
                }
                assert.equal(
                    run("qpdf", ["--requires-password", file]).status,
                    run("qpdf", ["--requires-password", source]).status,
                );
                const expected = { title: values.title, author: values.author };
                assert.deepEqual(pdfinfo(file, "-upw", user), expected, "pdfinfo -upw");
                assert.deepEqual(pdfinfo(file, "-opw", owner), expected, "pdfinfo -opw");
                for (const password of [user, owner]) {
                    assert.deepEqual(mutool(file, password), expected, `mutool with "${password}"`);
                    // pdf.js finds no XMP in RC4 files, even as qpdf wrote them.
                    const xmpBefore = (await pdfjsRead(source, password)).xmpTitle;
                    const read = await pdfjsRead(file, password);
                    const xmpTitle = xmpBefore === undefined ? undefined : values.title;
                    assert.deepEqual(read, { ...expected, xmpTitle, pages: 1 }, `pdf.js with "${password}"`);
                }
                const shown = JSON.parse(run(cli, ["--show", "--json", "-p", owner, file], { env }).stdout).files[0];
                assert.equal(shown.xmp?.title, values.title, "the packet as --show reads it");
                // Creator and Producer were not given: the fixtures' own differences stay.
                assert.deepEqual(shown.xmp?.differs.filter((key) => key !== "Creator" && key !== "Producer"), []);
                if (user !== "") {
                    const wrong = run("qpdf", ["--check", "--password=wrong", file]);
                    assert.equal(wrong.status, 2, "a wrong password opens the new file");
                }
            }
            passed++;
            console.log(`ok: ${name}`);
        } catch (error) {
            failed++;
            console.error(`FAILED: ${name}\n${error.stack ?? error}`);
        }
    }
} finally {
    rmSync(folder, { recursive: true, force: true });
}

console.log(`${passed} passed, ${failed} failed`);
process.exitCode = failed === 0 ? 0 : 1;
