// Shader records: the record scanner (entry markers and the variable block) and the translation of
// the program pair it names into GLSL with its constant table, then what the engine does with a
// result: the constant table built and written through, and the device's scans of the GLSL.
//
// The engine translates outside text in a child process, because glslang's front end is not safe
// against every text (it has dereferenced null and read released memory on fuzzed texts). This
// target therefore translates each input in a child first, as the engine does; when the child dies
// inside glslang or SPIRV-Cross the engine only sees a compile error, and the input is done. Every
// other input is translated again in this process, where the fuzzer sees our own code: a fault in
// it (the pre-scan, the fix-ups, the constant layout) crashes here and is kept.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "platform/gfx/constant_table.h"
#include "platform/gfx/glsl_scan.h"
#include "platform/gfx/hlsl_compiler.h"
#include "shaders/shader_records.h"

namespace {

constexpr int kChildTimeoutMs = 20'000;

struct Program {
    std::string entry, profile;
};

void Translate(const char* text, std::size_t length, const std::vector<Program>& programs,
               std::vector<gfx::HlslResult>* results) {
    for (const Program& p : programs) results->push_back(gfx::TranslateHlsl(text, length, p.entry, p.profile));
}

// Whether a sanitizer report's stack is ours: the first frame outside the sanitizer runtime and the
// C and C++ libraries lies in the engine's sources.
bool ReportInOurCode(const std::string& report) {
    std::size_t at = 0;
    while ((at = report.find("    #", at)) != std::string::npos) {
        const std::size_t end = report.find('\n', at);
        const std::string frame = report.substr(at, end - at);
        at = end;
        if (frame.find("libclang_rt") != std::string::npos || frame.find("compiler-rt") != std::string::npos ||
            frame.find("__interceptor") != std::string::npos || frame.find("__asan") != std::string::npos ||
            frame.find("libc.so") != std::string::npos || frame.find("libstdc++") != std::string::npos ||
            frame.find("/usr/include/c++") != std::string::npos)
            continue;
        return frame.find(OPDEMO_SOURCE_DIR "/src/") != std::string::npos;
    }
    return false;
}

// Runs the translations in a child. True when the child finished them, or when it stopped in our
// own code (the in-process run then shows the fault); false when it stopped inside the translation
// libraries or did not finish, which the engine turns into a compile error.
bool SafeInProcess(const char* text, std::size_t length, const std::vector<Program>& programs) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) fuzz::Fail("no pipe");
    const pid_t pid = fork();
    if (pid < 0) fuzz::Fail("no fork");
    if (pid == 0) {
        dup2(fds[1], 2);  // the sanitizer report comes back through the pipe
        std::vector<gfx::HlslResult> results;
        Translate(text, length, programs, &results);
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChildTimeoutMs);
    bool timedOut = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&p, 1, int(left.count())) : 0;
        if (ready == 0) {
            timedOut = true;
            break;
        }
        if (ready < 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        report.append(buffer, std::size_t(n));
    }
    close(fds[0]);
    if (timedOut) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (timedOut) return false;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    return ReportInOurCode(report);
}

// Records constant writes and checks they stay inside the stage's register files.
class CheckingSink : public gfx::ConstantSink {
  public:
    void SetConstantF(gfx::ShaderStage stage, int start, const float*, int count) override {
        Check(stage, start, count, stage == gfx::ShaderStage::kVertex ? gfx::kFloatRegistersVertex
                                                                      : gfx::kFloatRegistersPixel);
    }
    void SetConstantI(gfx::ShaderStage stage, int start, const int*, int count) override {
        Check(stage, start, count, gfx::kIntRegisters);
    }
    void SetConstantB(gfx::ShaderStage stage, int start, const int*, int count) override {
        Check(stage, start, count, gfx::kBoolRegisters);
    }

  private:
    static void Check(gfx::ShaderStage, int start, int count, int registers) {
        if (start < 0 || count < 0 || start + count > registers)
            fuzz::Fail("constant write " + std::to_string(start) + "+" + std::to_string(count) + " outside " +
                       std::to_string(registers) + " registers");
    }
};

void UseResult(const gfx::HlslResult& r) {
    if (!r.ok) return;
    std::size_t begin = 0, end = 0;
    gfx::FindMainSignature(r.code.glsl, &begin, &end);
    gfx::LayoutOutputs(r.code.glsl);
    const gfx::ConstantTable table(r.code);
    CheckingSink sink;
    const float values[64] = {};
    const int ints[64] = {};
    for (const gfx::ShaderConstant& c : table.Constants()) {
        table.SetFloatArray(sink, c.name, values, 64);
        table.SetIntArray(sink, c.name, ints, 64);
        table.SetBoolArray(sink, c.name, ints, 64);
        table.SetMatrixArray(sink, c.name, values, 4);
        table.SetVectorArray(sink, c.name, values, 16);
        table.SamplerIndex(c.name);
    }
}

}  // namespace

// glslang builds its built-in tables on the first parse of each stage; done once here, every child
// starts with them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string vs = "float4 vs_main(float4 p : POSITION) : POSITION { return p; }";
    const std::string ps = "float4 ps_main() : COLOR { return 0; }";
    gfx::TranslateHlsl(vs.data(), vs.size(), "vs_main", "vs_3_0");
    gfx::TranslateHlsl(ps.data(), ps.size(), "ps_main", "ps_3_0");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    shaders::ShaderSlot slot;
    const int n = shaders::ParseShaderRecord(slot, text, size);
    if (n <= 1) return 0;
    // As CompileShaderRecord: the program text without its last character, the entries the markers
    // named.
    const std::vector<Program> programs = {{slot.vertexEntry, "vs_3_0"}, {slot.pixelEntry, "ps_3_0"}};
    const std::size_t length = std::size_t(n - 1);
    if (!SafeInProcess(text, length, programs)) return 0;
    std::vector<gfx::HlslResult> results;
    Translate(text, length, programs, &results);
    for (const gfx::HlslResult& r : results) UseResult(r);
    return 0;
}
