/*
 * Sorts stored modules into groups of equal files, equal music and partly shared content, each
 * with text saying what agrees and what differs. The modules are first narrowed to the chosen
 * folders, and from then on the passes refer to them by index into that list. The two exact passes
 * bucket by a hash, while the similarity pass counts shared parts per pair, keeps the pairs above
 * a threshold and joins them into connected sets. Groups come out in that order of passes, and one
 * module may appear in several.
 */
#include "duplicates.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>

namespace collection {

namespace {

// Indexed by the numeric value of DuplicateKind, so the order here has to follow the enumerators.
constexpr const char* kKindNames[] = {"same file", "same music", "similar"};

// No folders means no restriction. The character after the prefix must be a slash, so "/music"
// takes "/music/a.mod" but not "/music2/a.mod"; a folder that already ends in a slash needs no
// second one. The size test comes first, which keeps that index inside the path.
bool Under(const std::string& path, const std::vector<std::string>& folders) {
    if (folders.empty()) return true;
    return std::any_of(folders.begin(), folders.end(), [&path](const std::string& f) {
        return path.size() > f.size() && path.compare(0, f.size(), f) == 0 &&
               (path[f.size()] == '/' || f.back() == '/');
    });
}

// The values of `field` among the members, when they are not all one.
template <typename Field>
void AddDifference(DuplicateGroup& group, const char* name, Field field) {
    std::vector<std::string> values;
    for (const StoredModule& m : group.members) {
        const std::string v = field(m);
        if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
    }
    // A single distinct value means the members agree, so nothing is recorded. Titles A, B, A give
    // "title: A | B", in order of first appearance.
    if (values.size() < 2) return;
    std::string text = std::string(name) + ": ";
    for (size_t i = 0; i < values.size(); ++i) text += (i ? " | " : "") + values[i];
    group.differs.push_back(text);
}

void AddDifferences(DuplicateGroup& group) {
    AddDifference(group, "title", [](const StoredModule& m) { return m.title; });
    AddDifference(group, "format", [](const StoredModule& m) { return m.format; });
    AddDifference(group, "size", [](const StoredModule& m) { return std::to_string(m.size) + " bytes"; });
    AddDifference(group, "samples", [](const StoredModule& m) { return std::to_string(m.sampleHashes.size()); });
}

std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Groups of two or more by key; an empty key groups nothing.
template <typename Key>
std::vector<std::vector<size_t>> GroupsBy(const std::vector<const StoredModule*>& modules, Key key) {
    // The ordered map makes the order of groups depend on the keys alone, and each group's indices
    // ascend.
    std::map<std::string, std::vector<size_t>> byKey;
    for (size_t i = 0; i < modules.size(); ++i)
        if (!key(*modules[i]).empty()) byKey[key(*modules[i])].push_back(i);
    std::vector<std::vector<size_t>> groups;
    for (auto& [k, members] : byKey)
        if (members.size() > 1) groups.push_back(members);
    return groups;
}

DuplicateGroup MakeGroup(DuplicateKind kind, const std::vector<const StoredModule*>& modules,
                         const std::vector<size_t>& members) {
    DuplicateGroup group;
    group.kind = kind;
    for (size_t i : members) group.members.push_back(*modules[i]);
    std::sort(group.members.begin(), group.members.end(),
              [](const StoredModule& a, const StoredModule& b) { return a.path < b.path; });
    return group;
}

// Distinct hashes of a part kind shared by the pair, counted through an
// inverted list (hash -> modules), leaving out hashes too common to tell.
using PairCounts = std::map<std::pair<size_t, size_t>, size_t>;
PairCounts SharedParts(const std::vector<const StoredModule*>& modules,
                       const std::vector<std::string> StoredModule::*parts) {
    std::unordered_map<std::string, std::vector<size_t>> holders;
    for (size_t i = 0; i < modules.size(); ++i) {
        // The set makes a part repeated within one module count once, so a module never pairs with
        // itself.
        const std::set<std::string> distinct((modules[i]->*parts).begin(), (modules[i]->*parts).end());
        for (const std::string& h : distinct) holders[h].push_back(i);
    }
    PairCounts shared;
    for (const auto& [hash, list] : holders) {
        // A hash with one holder forms no pair. One with n holders would add n(n-1)/2 pairs, so
        // the limit also bounds the work done here. Indices were appended in ascending order, so
        // each pair is keyed with the smaller index first, the same way for patterns and samples.
        if (list.size() < 2 || list.size() > kCommonPartLimit) continue;
        for (size_t a = 0; a < list.size(); ++a)
            for (size_t b = a + 1; b < list.size(); ++b) ++shared[{list[a], list[b]}];
    }
    return shared;
}

size_t Distinct(const std::vector<std::string>& parts) {
    return std::set<std::string>(parts.begin(), parts.end()).size();
}

std::string Share(const char* what, size_t common, size_t a, size_t b) {
    return std::string(what) + " shared: " + std::to_string(common) + " (of " + std::to_string(a) + " and " +
           std::to_string(b) + ")";
}

class UnionFind {
public:
    explicit UnionFind(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
    // Each lookup points the visited entries straight at the root, which shortens later ones.
    size_t Find(size_t x) { return parent_[x] == x ? x : parent_[x] = Find(parent_[x]); }
    void Join(size_t a, size_t b) { parent_[Find(a)] = Find(b); }

private:
    std::vector<size_t> parent_;
};

void AddSimilarGroups(const std::vector<const StoredModule*>& modules, double share,
                      std::vector<DuplicateGroup>& groups) {
    const PairCounts patterns = SharedParts(modules, &StoredModule::patternHashes);
    const PairCounts samples = SharedParts(modules, &StoredModule::sampleHashes);
    std::set<std::pair<size_t, size_t>> pairs;
    for (const auto* counts : {&patterns, &samples})
        for (const auto& [pair, n] : *counts) pairs.insert(pair);
    UnionFind sets(modules.size());
    std::map<std::pair<size_t, size_t>, std::vector<std::string>> evidence;
    for (const auto& [a, b] : pairs) {
        const StoredModule& x = *modules[a];
        const StoredModule& y = *modules[b];
        // Pairs with equal music are left to the exact passes; an empty hash says nothing about
        // equality, so it does not exclude a pair.
        if (!x.musicHash.empty() && x.musicHash == y.musicHash) continue;
        const auto get = [](const PairCounts& c, std::pair<size_t, size_t> p) {
            const auto it = c.find(p);
            return it == c.end() ? size_t{0} : it->second;
        };
        const size_t p = get(patterns, {a, b}), s = get(samples, {a, b});
        const size_t px = Distinct(x.patternHashes), py = Distinct(y.patternHashes);
        const size_t sx = Distinct(x.sampleHashes), sy = Distinct(y.sampleHashes);
        // The share is measured against the module with fewer distinct parts, so a small module
        // contained in a large one still qualifies: with a share of 0.5 and 4 against 10 patterns,
        // 2 common ones suffice. Without the test for p > 0, a module with no patterns would give
        // a threshold of 0 and match.
        const bool patternsShared = p > 0 && static_cast<double>(p) >= share * static_cast<double>(std::min(px, py));
        const bool samplesShared = s > 0 && static_cast<double>(s) >= share * static_cast<double>(std::min(sx, sy));
        if (!patternsShared && !samplesShared) continue;
        // Joining is transitive: if A matches B and B matches C, all three form one group even
        // when A and C share nothing. The evidence therefore stays per pair.
        sets.Join(a, b);
        std::vector<std::string>& texts = evidence[{a, b}];
        // Either kind is enough to qualify, but both counts are reported when they are not zero.
        if (p > 0) texts.push_back(Share("patterns", p, px, py));
        if (s > 0) texts.push_back(Share("samples", s, sx, sy));
    }
    std::map<size_t, std::vector<size_t>> byRoot;
    for (const auto& [pair, texts] : evidence) {
        // All joins are done by now, so the roots are final, and both ends of a pair have the same
        // one. A module is added once per pair, hence the removal of repeats below.
        byRoot[sets.Find(pair.first)].push_back(pair.first);
        byRoot[sets.Find(pair.first)].push_back(pair.second);
    }
    for (auto& [root, members] : byRoot) {
        std::sort(members.begin(), members.end());
        members.erase(std::unique(members.begin(), members.end()), members.end());
        DuplicateGroup group = MakeGroup(DuplicateKind::Similar, modules, members);
        for (const auto& [pair, texts] : evidence) {
            if (sets.Find(pair.first) != root) continue;
            const std::string names = modules[pair.first]->shownPath + " ~ " + modules[pair.second]->shownPath;
            for (const std::string& t : texts) group.equal.push_back(t + ": " + names);
        }
        AddDifferences(group);
        groups.push_back(std::move(group));
    }
}

}  // namespace

const char* DuplicateKindName(DuplicateKind kind) { return kKindNames[static_cast<int>(kind)]; }

std::vector<DuplicateGroup> FindDuplicates(const std::vector<StoredModule>& all, const DuplicateSettings& settings) {
    // These pointers refer into `all` and serve only during this call; the groups returned hold
    // copies of the modules.
    std::vector<const StoredModule*> modules;
    for (const StoredModule& m : all)
        if (Under(m.path, settings.folders)) modules.push_back(&m);
    std::vector<DuplicateGroup> groups;
    for (const auto& members : GroupsBy(modules, [](const StoredModule& m) { return m.contentHash; })) {
        DuplicateGroup group = MakeGroup(DuplicateKind::SameFile, modules, members);
        group.equal.push_back("every byte (" + std::to_string(group.members[0].size) + " bytes)");
        groups.push_back(std::move(group));
    }
    for (const auto& members : GroupsBy(modules, [](const StoredModule& m) { return m.musicHash; })) {
        DuplicateGroup group = MakeGroup(DuplicateKind::SameMusic, modules, members);
        const bool oneFile = std::all_of(group.members.begin(), group.members.end(), [&](const StoredModule& m) {
            return m.contentHash == group.members[0].contentHash;
        });
        // When all members are byte-equal, the first pass has already reported them. A group with
        // even one differing file is kept whole, byte-equal copies included.
        if (oneFile) continue;
        const StoredModule& first = group.members[0];
        group.equal.push_back("song: " + Count(first.patternHashes.size(), "pattern", "patterns") +
                              " as played, notes and instruments");
        group.equal.push_back("samples: " + Count(first.sampleHashes.size(), "sample", "samples") + ", PCM equal");
        AddDifferences(group);
        groups.push_back(std::move(group));
    }
    AddSimilarGroups(modules, settings.share, groups);
    return groups;
}

}  // namespace collection
