/*
 * Gives a test a folder of its own under the system's temporary folder, made by the constructor
 * and deleted with all its content by the destructor; read and write take or replace a whole
 * file's bytes, by the UTF-8 paths that file() gives.
 */
#ifndef TESTS_TEMPDIR_H
#define TESTS_TEMPDIR_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir
{
public:
    TempDir()
    {
        std::random_device seed;
        // Two random numbers in the name keep tests that run at once apart; create_directories
        // throws if the folder cannot be made.
        path_ = std::filesystem::temp_directory_path() / ("kassimo_test_" + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        // Errors are swallowed so the destructor never throws.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // UTF-8 path of a file in the folder.
    std::string file(const std::string& name) const { return (path_ / name).u8string(); }

    static std::string read(const std::string& utf8Path)
    {
        std::ifstream in(std::filesystem::u8path(utf8Path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void write(const std::string& utf8Path, const std::string& bytes)
    {
        std::ofstream out(std::filesystem::u8path(utf8Path), std::ios::binary | std::ios::trunc);
        out << bytes;
    }

private:
    std::filesystem::path path_;
};

#endif // TESTS_TEMPDIR_H
