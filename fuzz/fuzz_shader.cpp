// Shader records: the record scanner (entry markers and the variable block) and the translation of
// the program pair it names into GLSL with its constant table, then what the engine does with a
// result: the constant table built and written through, and the device's scans of the GLSL.
//
// The engine translates outside text in a child process, because glslang's front end is not safe
// against every text (it has dereferenced null and read released memory on fuzzed texts). This
// target therefore translates each input in a child first (one kept from input to input, see
// Worker); when the child dies
// inside glslang or SPIRV-Cross the engine only sees a compile error, and the input is done. Every
// other input is translated again in this process, where the fuzzer sees our own code: a fault in
// it (the pre-scan, the fix-ups, the constant layout) crashes here and is kept.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/prctl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

// The translator child: a process forked once that translates input after input, so an input costs
// a pipe round trip instead of a fork of this process (copying its page tables took two thirds of
// an execution). It starts again after it dies and after kWorkerInputs inputs, so what glslang
// keeps from one text to the next stays bounded. Its stderr comes back through a pipe, for the
// sanitizer report of an input it dies on.
constexpr int kWorkerInputs = 2000;

struct Worker {
    pid_t pid = -1;
    int requests = -1, replies = -1, errors = -1;
    int served = 0;
};

Worker g_worker;

void StopWorker() {
    if (g_worker.pid < 0) return;
    for (int fd : {g_worker.requests, g_worker.replies, g_worker.errors}) close(fd);
    kill(g_worker.pid, SIGKILL);
    int status = 0;
    while (waitpid(g_worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_worker = {};
}

bool ReadAll(int fd, void* data, std::size_t bytes) {
    auto* p = static_cast<char*>(data);
    while (bytes > 0) {
        const ssize_t n = read(fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        bytes -= std::size_t(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t bytes) {
    const auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = write(fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        bytes -= std::size_t(n);
    }
    return true;
}

// A request: the text's length and bytes, then the program count and each entry and profile as
// length and bytes. The reply is one byte once the translations are done.
bool WriteString(int fd, const std::string& text) {
    const std::uint64_t n = text.size();
    return WriteAll(fd, &n, sizeof n) && WriteAll(fd, text.data(), text.size());
}

bool ReadString(int fd, std::string* text) {
    std::uint64_t n = 0;
    if (!ReadAll(fd, &n, sizeof n) || n > (std::uint64_t(1) << 30)) return false;
    text->resize(n);
    return ReadAll(fd, text->data(), n);
}

[[noreturn]] void ServeInChild(int requests, int replies) {
    // A fault ends this process only, after the sanitizer's report (which says whether it lies in
    // our code): no crash input is written for it, since the fuzzer's copy of the current input
    // here is the one of the fork, not the one that failed. The sanitizer's own handlers stay; the
    // fuzzer's for the abort that ends a report, and for SIGILL, go.
    __sanitizer_set_death_callback(nullptr);
    for (int sig : {SIGABRT, SIGILL}) signal(sig, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (;;) {
        std::string text, entry, profile;
        std::uint64_t count = 0;
        if (!ReadString(requests, &text) || !ReadAll(requests, &count, sizeof count)) _exit(0);
        std::vector<Program> programs;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!ReadString(requests, &entry) || !ReadString(requests, &profile)) _exit(0);
            programs.push_back({entry, profile});
        }
        std::vector<gfx::HlslResult> results;
        Translate(text.data(), text.size(), programs, &results);
        const char done = 1;
        if (!WriteAll(replies, &done, 1)) _exit(0);
    }
}

void StartWorker() {
    int requests[2], replies[2], errors[2];
    if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0)
        fuzz::Fail("no pipe");
    const pid_t pid = fork();
    if (pid < 0) fuzz::Fail("no fork");
    if (pid == 0) {
        dup2(errors[1], 2);  // the sanitizer report comes back through the pipe
        close(requests[1]);
        close(replies[0]);
        close(errors[0]);
        ServeInChild(requests[0], replies[1]);
    }
    close(requests[0]);
    close(replies[1]);
    close(errors[1]);
    g_worker = {.pid = pid, .requests = requests[1], .replies = replies[0], .errors = errors[0]};
}

// Runs the translations in the translator child. True when it finished them, or when it stopped in
// our own code (the in-process run then shows the fault); false when it stopped inside the
// translation libraries or did not finish, which the engine turns into a compile error.
bool SafeInProcess(const char* text, std::size_t length, const std::vector<Program>& programs) {
    if (g_worker.pid >= 0 && g_worker.served >= kWorkerInputs) StopWorker();
    if (g_worker.pid < 0) StartWorker();
    ++g_worker.served;
    bool sent = WriteString(g_worker.requests, std::string(text, length));
    const std::uint64_t count = programs.size();
    sent = sent && WriteAll(g_worker.requests, &count, sizeof count);
    for (const Program& p : programs)
        sent = sent && WriteString(g_worker.requests, p.entry) && WriteString(g_worker.requests, p.profile);
    std::string report;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChildTimeoutMs);
    bool done = false, timedOut = false;
    while (sent && !done) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p[2] = {{g_worker.replies, POLLIN, 0}, {g_worker.errors, POLLIN, 0}};
        const int ready = left.count() > 0 ? poll(p, 2, int(left.count())) : 0;
        if (ready == 0) {
            timedOut = true;
            break;
        }
        if (ready < 0) continue;
        char buffer[4096];
        if (p[1].revents) {
            const ssize_t n = read(g_worker.errors, buffer, sizeof buffer);
            if (n > 0) report.append(buffer, std::size_t(n));
            if (n == 0 && !p[0].revents) break;  // the child is gone
        }
        if (p[0].revents) {
            const ssize_t n = read(g_worker.replies, buffer, 1);
            if (n == 1) done = true;
            else if (n == 0 || errno != EINTR) break;
        }
    }
    if (done) return true;
    // The child died or hung on this input: its report up to the end, then a new child next time.
    if (!timedOut) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(g_worker.errors, buffer, sizeof buffer)) > 0) report.append(buffer, std::size_t(n));
    }
    kill(g_worker.pid, SIGKILL);
    int status = 0;
    while (waitpid(g_worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    for (int fd : {g_worker.requests, g_worker.replies, g_worker.errors}) close(fd);
    g_worker = {};
    if (timedOut) return false;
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
    signal(SIGPIPE, SIG_IGN);  // a request to a child that has just died fails instead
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
