#!/usr/bin/env python3
"""Writes the seed inputs of precheck_fuzz into fuzz/corpus/precheck/: small site
export packages (deflated and stored), and near-packages the precheck must refuse or
report on (no manifest, a broken one, options null, not a zip). Run once by hand; the
seeds are committed.
"""
import io
import json
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "precheck")

REQUIRED = ["content/types.json", "content/tags.json", "content/navs.json", "content/links.json",
            "site/website.json", "site/redactions.json", "media/index.jsonl",
            "plugins/manifest.json", "checksums/sha256.txt"]


def package(entries, method=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name, content in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = method
            z.writestr(info, content)
    return out.getvalue()


def main():
    manifest = {"schemaVersion": 1, "exportId": "e", "generatedAt": 1, "packageName": "p.zip",
                "options": {"includeComments": True, "includeThemeFiles": False,
                            "includeAiMessages": True},
                "counts": {"articles": 2}}
    full = ([("nivra-export.json", json.dumps(manifest, indent=2)),
             ("content/articles.jsonl",
              '{"id":1,"alias":"hello"}\n\n{"id":2,"alias":"x"}\r\nnot json\n')] +
            [(name, "[]\n") for name in REQUIRED] +
            [("ai/article-ai-messages.jsonl",
              '{"key":"ai_chat_message_1","articleId":1,"draft":false,"message":{"a":1.0}}\n'
              '{"key":"k","included":false}\n'),
             ("media/", ""), ("content/comments.jsonl", "")])
    seeds = {
        "package.zip": package(full),
        "stored.zip": package(full, zipfile.ZIP_STORED),
        "no-manifest.zip": package(full[1:3]),
        "bad-manifest.zip": package([("nivra-export.json", '{"schemaVersion": 2, "options": null')]),
        "null-options.zip": package([("nivra-export.json", '{"options": null}'),
                                     ("ai/article-ai-messages.jsonl", "[1]\n")]),
        "not-a-zip": b"PK\x03\x04 not really",
    }
    os.makedirs(OUT, exist_ok=True)
    for name in os.listdir(OUT):
        os.remove(os.path.join(OUT, name))
    for name, data in sorted(seeds.items()):
        assert len(data) < 4096, name
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print("wrote %d seeds to %s" % (len(seeds), OUT))


if __name__ == "__main__":
    main()
