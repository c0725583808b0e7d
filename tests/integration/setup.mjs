// What every reader check needs: the program, the fixtures and pdf.js, from the environment
// the CTest case sets (INFOBATCH_CLI, INFOBATCH_TEST_DATA, INFOBATCH_NODE_DIR). A missing
// piece fails the check with a message naming it.

import { existsSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

export function failer(name) {
    return (message) => {
        console.error(`${name}: ${message}`);
        process.exit(1);
    };
}

export async function setUp(name) {
    const fail = failer(name);
    const need = (variable) => process.env[variable] || fail(`${variable} is not set`);
    const cli = need("INFOBATCH_CLI");
    const data = need("INFOBATCH_TEST_DATA");
    const pdfjsPath = path.join(need("INFOBATCH_NODE_DIR"), "node_modules/pdfjs-dist/legacy/build/pdf.mjs");
    if (!existsSync(pdfjsPath)) fail(`${pdfjsPath} is missing: the integration.install_pdfjs test installs it`);
    const pdfjs = await import(pathToFileURL(pdfjsPath).href);
    return { fail, cli, data, pdfjs };
}
