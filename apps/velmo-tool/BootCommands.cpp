// velmo-tool subcommands for boot content: asset bundles, module metadata and
// module signatures.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <span>
#include <nlohmann/json.hpp>

#include "apps/velmo-tool/ToolCommands.h"
#include "apps/velmo-tool/ToolIO.h"
#include "apps/velmo-tool/ToolPaths.h"
#include "boot/AssemblyDefine.h"
#include "host/assets/AssetBundle.h"
#include "host/assets/AssetBundleName.h"
#include "host/module/HotUpdateRuntime.h"
#include "host/module/ModuleSignature.h"
#include "support/DurableFile.h"

namespace fs = std::filesystem;
using namespace Tech::Velmo::Host;

namespace {

// Command-line handlers that pack and list asset bundles, make and use module signing keys, and
// write module metadata descriptors. addBootCommands builds the CLI11 command tree, and the
// helpers above it do the file work and the packing. The helpers report failure by throwing; the
// `run` wrapper around every command body turns that into one message on standard error and exit
// status 1. Input is read through readAll, and output leaves through writeAll, directly or by way
// of writeText.
std::vector<std::uint8_t> readAll(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw std::runtime_error(path.string() + " is a folder, not a file");
    std::string error;
    auto data = velmo::tool::ReadFile(path.string(), error);
    if (!data) throw std::runtime_error("cannot read " + path.string() + ": " + error);
    return std::move(*data);
}

// Writes a temporary beside `path`, then renames it over `path`; on any
// failure the temporary is removed, so a refused output leaves nothing behind.
// `ownerOnly`: the file is restricted to its owner before any byte is written
// (private keys are never readable by others, not even for a moment).
void writeAll(const fs::path& path, std::span<const std::uint8_t> data, bool ownerOnly = false) {
    // The error_code overload answers false when the path cannot be examined, so such a path goes
    // on to the write, whose error is then the one reported.
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw std::runtime_error(path.string() + " is a folder, not a file");
    // Has to come before the write, because the temporary is created in the same folder as `path`.
    velmo::tool::EnsureParentFolder(path);
    Tech::Velmo::Support::DurableWriteOptions options;
    // Octal 0600 is read and write for the owner and nothing for group or others. Without the flag
    // the options keep their default mode.
    if (ownerOnly) options.Mode = 0600;
    if (const auto failure = Tech::Velmo::Support::WriteFileDurably(path, {data}, options))
        throw std::runtime_error(failure->Describe());
}

// The characters go out as they are. No newline is added, so a caller that wants one at the end
// puts it into `text`.
void writeText(const fs::path& path, std::string_view text, bool ownerOnly = false) {
    writeAll(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
             ownerOnly);
}

// Nothing is trimmed here: the newline that keygen writes after the digits reaches FromHex too.
// `size` counts decoded bytes, so a key of 32 bytes is 64 hex digits in the file.
std::vector<std::uint8_t> readKey(const fs::path& path, std::size_t size) {
    auto text = readAll(path);
    auto key = ModuleSignature::FromHex(std::string(text.begin(), text.end()));
    if (!key || key->size() != size) throw std::runtime_error(path.string() + " does not hold a key of " + std::to_string(size) + " bytes in hex");
    return *key;
}

// The asset class a file stands for, from its name.
std::string classOf(const fs::path& file) {
    std::string name = file.filename().string();
    auto ends = [&](std::string_view s) { return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0; };
    // The double suffixes must be tested before the plain extension: extension() of
    // "hero.atlas.json" is just ".json", which would fall through to TextAsset.
    if (ends(".template.json")) return "SceneNodeTemplate";
    if (ends(".atlas.json")) return "SpriteAtlas";
    // The comparisons are case-sensitive, so "Logo.PNG" matches none of them and ends up as a
    // TextAsset, as does a file with no extension.
    std::string ext = file.extension().string();
    if (ext == ".png" || ext == ".jpg") return "Texture2D";
    if (ext == ".wav") return "AudioClip";
    if (ext == ".ttf" || ext == ".otf") return "Font";
    if (ext == ".mat") return "Material";
    return "TextAsset";
}

// Judged by the name alone: "hero.sprite.json" counts as a sidecar even when no hero image lies
// beside it.
bool isSpriteSidecar(const fs::path& file) { return file.filename().string().ends_with(".sprite.json"); }

// Packs every file below `folder` (or the entries of its "bundle.json").
// An image is a texture and a sprite of the same name; a "<stem>.sprite.json"
// beside it is packed as the sprite's sidecar, not as an asset of its own.
int pack(const fs::path& folder, std::string name, const fs::path& out, bool streamed, const std::string& desc,
         const std::vector<std::string>& deps) {
    if (!fs::is_directory(folder)) throw std::runtime_error(folder.string() + " is not a folder");
    if (name.empty()) {
        const fs::path normal = folder.lexically_normal();  // "ui/" names the bundle "ui" too
        // Traced: "art/ui" has the filename "ui" and uses it directly; "art/ui/" has none, so its
        // parent path "art/ui" supplies "ui".
        name = (normal.has_filename() ? normal.filename() : normal.parent_path().filename()).string();
    }
    // The name becomes a file path in every asset folder the bundle is copied to.
    if (auto why = AssetBundleName::Problem(name)) throw std::runtime_error("bad bundle name " + AssetBundleName::Quoted(name) + ": " + *why);
    // The output file is not touched until writeAll below, so a refused dependency or an
    // unreadable asset leaves an existing bundle as it was.
    AssetBundleWriter writer(name, streamed);
    for (const auto& d : deps) {
        if (auto why = AssetBundleName::Problem(d))
            throw std::runtime_error("bad dependency " + AssetBundleName::Quoted(d) + " of bundle " + name + ": " + *why);
        // A bundle that depends on itself would be a cycle of one.
        if (d == name) throw std::runtime_error("bad dependency '" + d + "' of bundle " + name);
        writer.AddDependency(d);
    }
    // Collects the names for the printed count and the description file. Sidecars and the extra
    // Sprite entries are not put in, so an image counts once.
    std::vector<std::string> names;
    fs::path manifest = folder / "bundle.json";
    // When the manifest exists it alone decides the content: files it does not list are left out,
    // and its order is kept.
    if (fs::exists(manifest)) {
        auto text = readAll(manifest);
        auto j = nlohmann::json::parse(text.begin(), text.end());
        // at() throws when "assets" or an entry's "path" is missing, which ends the command.
        // "scenes", "name" and "class" may be absent and have defaults.
        for (const auto& a : j.at("assets")) {
            std::string path = a.at("path").get<std::string>();
            fs::path file = (folder / path).lexically_normal();
            auto rel = file.lexically_relative(folder);
            // The check works on the normalized path. With the folder "ui", "a/../b.txt" becomes
            // "ui/b.txt" and passes as "b.txt", while "../b.txt" becomes "b.txt", is "../b.txt"
            // relative to the folder, and is refused. An empty result means that no relative path
            // exists, as between an absolute path and a relative folder.
            if (rel.empty() || *rel.begin() == "..") throw std::runtime_error("asset path leaves the folder: " + path);
            // By default the name is the file name less its last extension, so "icons/hero.png"
            // becomes "hero".
            std::string assetName = a.value("name", fs::path(path).stem().string());
            writer.Add(assetName, a.value("class", classOf(file)), readAll(file), rel.generic_string());
            names.push_back(assetName);
        }
        for (const auto& s : j.value("scenes", nlohmann::json::array())) writer.AddScene(s.get<std::string>());
    } else {
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) files.push_back(e.path());
        // Directory iteration has no defined order. Sorting makes the same folder give the same
        // sequence of entries on every run.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::string rel = file.lexically_relative(folder).generic_string();
            if (isSpriteSidecar(file)) {
                writer.AddMember(rel, readAll(file));
                continue;
            }
            std::string stem = file.filename().string();
            // Cut at the first dot, not the last: "hero.atlas.json" and "hero.png" both give
            // "hero". A name without a dot is kept whole, since substr then gets npos as its
            // length.
            stem = stem.substr(0, stem.find('.'));
            std::string cls = classOf(file);
            writer.Add(stem, cls, readAll(file), rel);
            // The sprite entry gets only the path under which the texture was just added, so the
            // image bytes are handed over once.
            if (cls == "Texture2D") writer.AddEntry(stem, "Sprite", rel);
            names.push_back(stem);
        }
    }
    // The bundle is written before the description is read. If the description then turns out to
    // be bad JSON, the new bundle stays and the old description is left unchanged.
    writeAll(out, writer.ToBytes());
    std::cout << "packed " << names.size() << " assets into " << out.string() << "\n";
    if (!desc.empty()) {
        nlohmann::json list = nlohmann::json::array();
        if (fs::exists(desc)) {
            auto text = readAll(desc);
            list = nlohmann::json::parse(text.begin(), text.end());
            if (!list.is_array()) throw std::runtime_error(desc + " is not a JSON array");
            nlohmann::json kept = nlohmann::json::array();
            // Drops the earlier record of this bundle so that repacking replaces it instead of
            // adding a second one. The new record goes to the end: repacking "ui" in [ui, hud]
            // gives [hud, ui].
            for (const auto& e : list)
                if (!e.is_object() || e.value("name", "") != name) kept.push_back(e);
            list = std::move(kept);
        }
        list.push_back({{"name", name}, {"deps", deps}, {"assets", names}});
        writeText(desc, list.dump(1));
    }
    return 0;
}

// The callbacks set up here run while the command line is parsed, after this function has
// returned, so `status` must outlive the parse.
void addBootCommands(CLI::App& app, int& status) {
    // Callbacks take this lambda by copy. Capturing it by reference would leave them pointing at a
    // local that is gone when they run.
    auto run = [&status](const std::function<int()>& body) {
        try {
            status = body();
        } catch (const std::exception& e) {
            std::cerr << "velmo-tool: " << e.what() << "\n";
            status = 1;
        }
    };

    auto* bundle = app.add_subcommand("bundle", "Pack and list asset bundles");
    bundle->require_subcommand(1);
    {
        auto* cmd = bundle->add_subcommand("pack", "Pack a folder into a bundle");
        // add_option keeps a reference to the pointed-to value, and the callback's copy of the
        // pointer keeps that value alive after this block ends. The other commands hold their
        // options the same way.
        auto folder = std::make_shared<std::string>();
        auto out = std::make_shared<std::string>();
        auto name = std::make_shared<std::string>();
        auto desc = std::make_shared<std::string>();
        auto streamed = std::make_shared<bool>(false);
        auto deps = std::make_shared<std::vector<std::string>>();
        cmd->add_option("folder", *folder, "folder to pack")->required();
        // One value per --dep keeps the option from swallowing what follows: in "--dep core ui",
        // "core" is the dependency and "ui" the folder. TakeAll then gathers the repeated options
        // into the list.
        cmd->add_option("--dep", *deps, "a bundle this one depends on (repeatable)")->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        cmd->add_option("-o,--out", *out, "bundle file to write")->required();
        cmd->add_option("-n,--name", *name, "bundle name (default: the folder's name)");
        cmd->add_option("--desc", *desc, "bundle description JSON to add this bundle to");
        cmd->add_flag("--streamed-scene", *streamed, "mark the bundle as a streamed-scene bundle");
        cmd->callback([=] { run([=] { return pack(*folder, *name, *out, *streamed, *desc, *deps); }); });
    }
    {
        auto* cmd = bundle->add_subcommand("list", "List a bundle's assets");
        auto file = std::make_shared<std::string>();
        cmd->add_option("file", *file, "bundle file")->required();
        cmd->callback([=] {
            run([=] {
                auto b = AssetBundle::LoadFromFile(*file);
                if (!b) return 1;
                // The bundle name starts at the margin and the rest is indented. Asset lines are
                // separated by tabs, while dependencies and scenes carry a leading word that tells
                // them apart.
                std::cout << b->Name() << (b->IsStreamedSceneAssetBundle() ? " (streamed scene)" : "") << "\n";
                for (const auto& d : b->Dependencies()) std::cout << "  dep " << d << "\n";
                for (const auto& e : b->Entries()) std::cout << "  " << e.Name << "\t" << e.ClassName << "\t" << e.Path << "\n";
                for (const auto& s : b->GetAllScenePaths()) std::cout << "  scene " << s << "\n";
                return 0;
            });
        });
    }

    auto* module = app.add_subcommand("module", "Sign, verify and describe hot-update modules");
    module->require_subcommand(1);
    {
        auto* cmd = module->add_subcommand("keygen", "Make an Ed25519 key pair for signing modules");
        auto out = std::make_shared<std::string>();
        cmd->add_option("-o,--out", *out, "private key file to write (hex)")->required();
        cmd->callback([=] {
            run([=] {
                auto keys = ModuleSignature::GenerateKeyPair();
                // Replaces a file already at --out. The private key is written first, so if the
                // .pub file fails afterwards the command ends with status 1 and the private key
                // stays on disk.
                writeText(*out, ModuleSignature::ToHex(keys.PrivateKey) + "\n", true);
                std::string pub = ModuleSignature::ToHex(keys.PublicKey);
                writeText(*out + ".pub", pub + "\n");
                std::cout << "public key (configure with -DVELMO_MODULE_PUBLIC_KEY=" << pub << ")\n";
                return 0;
            });
        });
    }
    {
        auto* cmd = module->add_subcommand("sign", "Write <file>.sig beside a module");
        auto file = std::make_shared<std::string>();
        auto key = std::make_shared<std::string>();
        cmd->add_option("file", *file, "module file")->required();
        cmd->add_option("-k,--key", *key, "private key file (hex)")->required();
        cmd->callback([=] {
            run([=] {
                auto sig = ModuleSignature::Sign(readAll(*file), readKey(*key, ModuleSignature::PrivateKeySize));
                // The suffix is added to the whole file name, extension included, and verify
                // builds the same path. The signature is stored as raw bytes, unlike the keys,
                // which are hex.
                writeAll(*file + std::string(ModuleSignature::SignatureSuffix), sig);
                std::cout << "signed " << *file << "\n";
                return 0;
            });
        });
    }
    {
        auto* cmd = module->add_subcommand("verify", "Check <file>.sig against a public key");
        auto file = std::make_shared<std::string>();
        auto pub = std::make_shared<std::string>();
        cmd->add_option("file", *file, "module file")->required();
        cmd->add_option("-p,--public-key", *pub, "public key file (hex); default: the key this build trusts");
        cmd->callback([=] {
            run([=] {
                auto key = pub->empty() ? ModuleSignature::TrustedPublicKey() : readKey(*pub, ModuleSignature::PublicKeySize);
                fs::path sigPath = *file + std::string(ModuleSignature::SignatureSuffix);
                // Tested separately so that an unsigned module gets its own message instead of a
                // general read error.
                if (!fs::exists(sigPath)) {
                    std::cerr << "velmo-tool: " << *file << ": no signature " << sigPath.string() << "\n";
                    return 1;
                }
                std::string why;
                // The signature covers the module's bytes as they are now, so a module changed
                // after signing fails here until it is signed again. Status 1 also stands for an
                // unreadable file; the text on standard error tells the cases apart.
                if (!ModuleSignature::Verify(readAll(*file), readAll(sigPath), key, &why)) {
                    std::cerr << "velmo-tool: " << *file << ": " << why << "\n";
                    return 1;
                }
                std::cout << *file << ": signature OK\n";
                return 0;
            });
        });
    }
    {
        auto* cmd = module->add_subcommand("metadata", "Write supplementary metadata descriptors");
        auto name = std::make_shared<std::string>();
        auto out = std::make_shared<std::string>();
        auto all = std::make_shared<bool>(false);
        // Not marked as required, because --all works without it. The body checks for it by hand,
        // and with --all a given name is ignored.
        cmd->add_option("module", *name, "module file name, e.g. VelmoStage.dll");
        cmd->add_flag("--all", *all, "one descriptor per module the boot sequence loads, into the folder --out");
        cmd->add_option("-o,--out", *out, "file (or, with --all, folder) to write")->required();
        cmd->callback([=] {
            run([=] {
                if (*all) {
                    // Here --out is a folder, and each file is named after its module with
                    // ".bytes" added, so "VelmoStage.dll" would become "VelmoStage.dll.bytes". A
                    // failure part way leaves the descriptors already written.
                    for (std::string_view m : AssemblyDefine::AOTMetaAssemblyNames)
                        writeText(fs::path(*out) / (std::string(m) + ".bytes"), HotUpdateRuntime::MakeMetadata(m));
                    return 0;
                }
                if (name->empty()) throw std::runtime_error("name a module or pass --all");
                writeText(*out, HotUpdateRuntime::MakeMetadata(*name));
                return 0;
            });
        });
    }
}

}  // namespace

VELMO_TOOL_COMMAND(addBootCommands);
