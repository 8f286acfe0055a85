// Helpers for frame tests: fixture projects in the text format, and probe handlers entered into the
// engine's own copy of the operator table.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "project/engine.h"
#include "project/text_format.h"

namespace fixture {

// What a probe saw when its record ran.
struct Hit {
    int type = 0;
    std::int32_t offset = 0;
    std::array<std::int16_t, 20> p{};  // p1..p20 in the frame image
    double time = 0.0;
};

inline std::vector<Hit>& Hits() {
    static std::vector<Hit> hits;
    return hits;
}

inline void Probe(Engine& e) {
    Hit h;
    h.type = project::RecordType(e.project, e.cursor);
    h.offset = e.cursor;
    for (int i = 0; i < 20; ++i) h.p[i] = P(e, i + 1);
    h.time = e.interp.operatorTime;
    Hits().push_back(h);
}

// p1 of each hit, in order.
inline std::vector<int> FirstParams() {
    std::vector<int> out;
    for (const Hit& h : Hits()) out.push_back(h.p[0]);
    return out;
}

inline std::vector<std::uint8_t> Assemble(const std::string& text) {
    std::vector<std::uint8_t> blob;
    project::TextError error;
    EXPECT_TRUE(project::Assemble(text, "fixture.proj", &blob, &error)) << error.Format();
    return blob;
}

// A fresh engine, quiet, with SpotRect (type 3, an action) as the probe; the project loaded.
inline std::unique_ptr<Engine> Make(const std::string& text) {
    auto e = std::make_unique<Engine>();
    e->messages.quiet = true;
    e->registry.entries[3].handler = &Probe;
    Hits().clear();
    std::string error;
    EXPECT_TRUE(e->project.Load(Assemble(text), &error)) << error;
    return e;
}

}  // namespace fixture
