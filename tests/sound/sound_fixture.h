// A fresh engine per test and a way to run one sound operator on the working sample.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "project/engine.h"
#include "project/registry.h"
#include "sound/sound_state.h"

class SoundTest : public ::testing::Test {
  protected:
    static constexpr std::int32_t kAt = 256;  // the record under test sits after the header

    SoundTest() : engine(std::make_unique<Engine>()) { engine->messages.quiet = true; }

    Engine& e() { return *engine; }
    sound::SoundState& s() { return *engine->sound; }

    // Writes a record of `type` with p1, p2, ... and an optional name, then runs its handler.
    void Run(int type, std::initializer_list<int> params, const std::string& name = "") {
        std::uint8_t* image = engine->project.Current();
        std::memset(image + kAt, 0, project::kRecordSize);
        project::WriteInt16(image, kAt, type);
        int i = 1;
        for (int p : params) project::WriteInt16(image, kAt + 2 * i++, p);
        std::memcpy(image + kAt + project::kNameOffset, name.data(), std::min<std::size_t>(name.size(), 31));
        engine->cursor = kAt;
        const project::OperatorHandler handler = project::HandlerOf(engine->registry, type);
        ASSERT_NE(handler, nullptr) << "type " << type << " has no handler";
        handler(*engine);
    }

    // Sets the sample count and the working samples.
    void SetSamples(const std::vector<std::int16_t>& v) {
        s().sampleCount = static_cast<std::int32_t>(v.size());
        std::copy(v.begin(), v.end(), s().Work());
    }
    std::vector<std::int16_t> Samples() { return {s().Work(), s().Work() + s().sampleCount}; }

    std::unique_ptr<Engine> engine;
};
