#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

// A shared library loaded at run time. Libraries are named as the engine knows them
// ("libsndfile.dll", "nlame.dll"); a name table maps them to this platform's files.
// The program folder is searched first, then the system loader path; when the program folder
// is unknown, only the system loader path. A path is taken only when it is absolute.
// VORNIC_HIDE_LIBRARIES (comma-separated names, either form) makes libraries fail to load,
// so that a missing codec can be tried without uninstalling it.
class tvDynamicLibrary {
public:
    // One entry of a binding table: an exported function and the pointer that receives it.
    class Symbol {
    public:
        template <typename Fn>
        Symbol(const char* symbolName, Fn*& pointer)
            : name(symbolName), target(&pointer), assign(&assignAs<Fn>) {}

        const char* name;
        void set(void* address) const { assign(target, address); }

    private:
        template <typename Fn> static void assignAs(void* target, void* address) {
            *static_cast<Fn**>(target) = reinterpret_cast<Fn*>(address);
        }

        void* target;
        void (*assign)(void* target, void* address);
    };
    using SymbolTable = std::span<const Symbol>;

    tvDynamicLibrary() = default;
    explicit tvDynamicLibrary(const char* name) { load(name); }
    ~tvDynamicLibrary() { unload(); }
    tvDynamicLibrary(const tvDynamicLibrary&) = delete;
    tvDynamicLibrary& operator=(const tvDynamicLibrary&) = delete;

    bool load(const char* name);
    void unload();
    bool isLoaded() const { return handle != nullptr; }
    // The address of an exported symbol, or null: for probes and exported data. Functions
    // are bound through a table.
    void* symbol(const char* name) const;
    // Fills every pointer of the table, or none: when the library is not loaded or lacks a
    // symbol, every pointer is null, the library is unloaded and errorText() names the cause.
    bool bind(SymbolTable table);
    bool bind(std::initializer_list<Symbol> table) { return bind(SymbolTable(table)); }
    // Loads the library and binds the table, all or nothing.
    bool load(const char* name, SymbolTable table);
    bool load(const char* name, std::initializer_list<Symbol> table) {
        return load(name, SymbolTable(table));
    }
    // Fills the pointers of symbols the library may lack; those it lacks stay null.
    void bindOptional(SymbolTable table) const;
    void bindOptional(std::initializer_list<Symbol> table) const {
        bindOptional(SymbolTable(table));
    }
    // Undoes a bind that a later check refused: every pointer null, the library unloaded.
    void unbind(SymbolTable table);
    // Why the last load or bind failed.
    const std::string& errorText() const { return lastError; }

    // The file loaded for a library name; names not in the table are used as they are.
    static std::string platformFileName(const char* name);
    // Every file the name table maps to.
    static std::vector<std::string> platformFileNames();
    static bool isHidden(const char* name);
    // Whether the libraries of the name table are known to load with every symbol bound (a
    // trusted module record says so); then they bind each symbol on its first call.
    static void setNamedLibrariesProven(bool proven);

private:
    void* handle = nullptr;
    std::string fileName;
    std::string lastError;
};
