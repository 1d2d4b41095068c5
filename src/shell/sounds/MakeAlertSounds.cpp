// Build step: writes the alert sounds beside the program. Every "<name>.wav" that the
// alert tables of the given source name gets a short two-note chime of its own (16-bit
// mono PCM), so each alert and each region is told apart by ear and no sound is missing
// for an alert the tables can raise. The names are read from the tables' source so the
// two cannot drift apart.
//
// Usage: MakeAlertSounds <table source> <output folder> <stamp file>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr int SampleRate = 22050;
constexpr double NoteSeconds = 0.15;
constexpr double GapSeconds = 0.03;
constexpr double FadeSeconds = 0.008;
constexpr double Amplitude = 0.4 * 32767;
constexpr double Pi = 3.14159265358979323846;
// Sixteen steps of the first note times four intervals to the second: as many distinct
// chimes as there may be names.
constexpr int FirstNotes = 16;
constexpr double Intervals[] = {1.25, 1.5, 0.8, 2.0};
constexpr int MaxNames = FirstNotes * static_cast<int>(std::size(Intervals));

void Note(std::vector<std::int16_t>& samples, double frequency)
{
    const int count = static_cast<int>(NoteSeconds * SampleRate);
    const int fade = static_cast<int>(FadeSeconds * SampleRate);
    for (int i = 0; i < count; ++i) {
        // Soft edges: a note that starts or stops at full height clicks.
        const double edge = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(count - 1 - i) / fade});
        samples.push_back(static_cast<std::int16_t>(Amplitude * edge * std::sin(2 * Pi * frequency * i / SampleRate)));
    }
}

void Silence(std::vector<std::int16_t>& samples, double seconds)
{
    samples.insert(samples.end(), static_cast<std::size_t>(seconds * SampleRate), 0);
}

void PutLE(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string Wav(const std::vector<std::int16_t>& samples)
{
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out = "RIFF";
    PutLE(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    PutLE(out, 16, 4);
    PutLE(out, 1, 2); // PCM
    PutLE(out, 1, 2); // mono
    PutLE(out, SampleRate, 4);
    PutLE(out, SampleRate * 2, 4);
    PutLE(out, 2, 2);
    PutLE(out, 16, 2);
    out += "data";
    PutLE(out, dataBytes, 4);
    for (const std::int16_t s : samples)
        PutLE(out, static_cast<std::uint16_t>(s), 2);
    return out;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        std::cerr << "MakeAlertSounds: cannot write " << path << '\n';
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: MakeAlertSounds <table source> <output folder> <stamp file>\n";
        return 2;
    }
    std::ifstream source(argv[1], std::ios::binary);
    if (!source) {
        std::cerr << "MakeAlertSounds: cannot read " << argv[1] << '\n';
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    const std::regex quoted("\"([A-Za-z0-9_]+\\.wav)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), quoted); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    if (names.empty() || static_cast<int>(names.size()) > MaxNames) {
        std::cerr << "MakeAlertSounds: " << names.size() << " sound names in " << argv[1] << ", expected 1 to "
                  << MaxNames << '\n';
        return 1;
    }
    std::string stamp;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const double first = 392.0 * std::pow(2.0, static_cast<double>(i % FirstNotes) / 12);
        const double second = first * Intervals[i / FirstNotes];
        std::vector<std::int16_t> samples;
        Note(samples, first);
        Silence(samples, GapSeconds);
        Note(samples, second);
        if (!WriteFile(std::string(argv[2]) + '/' + names[i], Wav(samples)))
            return 1;
        stamp += names[i] + '\n';
    }
    return WriteFile(argv[3], stamp) ? 0 : 1;
}
