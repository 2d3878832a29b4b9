/*
 * Saves the settings of a node map as name and value text, and writes them back later. StoreToBag
 * walks the features and fills the entries, LoadFromBag applies them in stored order, and the
 * stream operators convert the bag to and from lines of name, tab and escaped value. A bag keeps
 * no link to the map it came from, so it can be loaded into another one.
 */
#include <GenApi/CFeatureBag.h>

#include <GenApi/ICategory.h>
#include <GenApi/IFloat.h>
#include <GenApi/IValue.h>

#include "PropertyParsing.h"

#include <algorithm>
#include <sstream>

namespace GenApi {

namespace {

// The access mode counts as it is at this moment: a feature that is RO while the bag is stored is
// left out.
bool IsPersistent(INode* node)
{
    EInterfaceType type = node->GetPrincipalInterfaceType();
    return node->IsStreamable() && node->GetAccessMode() == RW && type != intfICommand && type != intfICategory &&
           type != intfIPort;
}

// Features in the order of the tree below Root, each once; without Root
// (a module description may lack one), every node in map order.
std::vector<IValue*> PersistentFeatures(INodeMap& map)
{
    std::vector<IValue*> ordered;
    std::vector<INode*> seen;
    // Returns true on the first visit even when the node is not persistent, since a category must
    // still be descended into. Recording every visited node also ends the walk when categories
    // refer back to each other.
    auto take = [&](INode* node) {
        if (std::find(seen.begin(), seen.end(), node) != seen.end())
            return false;
        seen.push_back(node);
        if (auto* value = dynamic_cast<IValue*>(node))
            if (IsPersistent(node))
                ordered.push_back(value);
        return true;
    };
    auto* root = dynamic_cast<ICategory*>(map.GetNode("Root"));
    if (!root) {
        NodeList_t nodes;
        map.GetNodes(nodes);
        for (INode* node : nodes)
            take(node);
        return ordered;
    }
    // Works as a queue, so the walk goes level by level: if Root holds categories A and B and the
    // feature x, then x comes before anything inside A, and A's features before B's.
    std::vector<ICategory*> pending{root};
    while (!pending.empty()) {
        ICategory* category = pending.front();
        pending.erase(pending.begin());
        FeatureList_t features;
        category->GetFeatures(features);
        for (IValue* feature : features)
            if (take(feature->GetNode()))
                if (auto* sub = dynamic_cast<ICategory*>(feature))
                    pending.push_back(sub);
    }
    return ordered;
}

// Values are one line each: line breaks, tabs and backslashes are escaped,
// and angle brackets too, so that a bag never holds the section markers of
// the files it is embedded in.
std::string Escape(const std::string& text)
{
    // One pass over the input, so the backslashes added here are not escaped again. "a<b" becomes
    // "a\x3cb".
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c == '<') out += "\\x3c";
        else if (c == '>') out += "\\x3e";
        else out += c;
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reverses Escape, and accepts any two hex digits after \x, not just the two codes Escape writes.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the end has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[++i];
        // Both digits must exist: 3c gives 3 * 16 + 12 = 60, the code of '<'. Otherwise the x is
        // taken as an ordinary character.
        if (next == 'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
            continue;
        }
        // An unknown escape yields the character itself, which is also how a doubled backslash
        // becomes one.
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
    }
    return out;
}

// A float's display text may round; what is stored must read back the same.
std::string ExactText(IValue& feature)
{
    if (auto* number = dynamic_cast<IFloat*>(&feature))
        return FormatFloat(number->GetValue());
    return feature.ToString().str();
}

// True means leave the feature out. No filter lets everything through, whereas an empty filter
// excludes everything.
bool Filtered(const gcstring_vector* filter, const std::string& name)
{
    if (!filter)
        return false;
    return std::find(filter->begin(), filter->end(), gcstring(name)) == filter->end();
}

} // namespace

// Replaces the previous contents and returns the number of entries stored.
int64_t CFeatureBag::StoreToBag(INodeMap* nodeMap, int maxEntries, gcstring_vector* featureFilter)
{
    if (!nodeMap)
        throw GenICam::InvalidArgumentException("null node map");
    m_entries.clear();
    for (IValue* feature : PersistentFeatures(*nodeMap)) {
        // A negative limit means no limit. Only stored entries count, so features dropped by the
        // filter do not use it up.
        if (maxEntries >= 0 && static_cast<int64_t>(m_entries.size()) >= maxEntries)
            break;
        std::string name = feature->GetNode()->GetName().str();
        if (Filtered(featureFilter, name))
            continue;
        m_entries.emplace_back(name, ExactText(*feature));
    }
    return static_cast<int64_t>(m_entries.size());
}

// A value refused because of another feature not yet written gets a second
// try after the rest.
bool CFeatureBag::LoadFromBag(INodeMap* nodeMap, bool verify, gcstring_vector* errors)
{
    if (!nodeMap)
        throw GenICam::InvalidArgumentException("null node map");
    // Works on a copy, so the bag stays complete and can be loaded again.
    std::vector<std::pair<std::string, std::string>> pending = m_entries;
    std::vector<std::string> messages;
    for (int attempt = 0; attempt < 2 && !pending.empty(); ++attempt) {
        std::vector<std::pair<std::string, std::string>> failed;
        // Messages of the first pass are dropped, as the second may still succeed. If one of three
        // entries fails at first and is accepted on the retry, the result is true and no error is
        // reported.
        messages.clear();
        for (const auto& entry : pending) {
            auto* value = dynamic_cast<IValue*>(nodeMap->GetNode(entry.first));
            try {
                // Thrown inside the try block so that a missing feature is recorded like a refused
                // value and the rest still load.
                if (!value)
                    throw GenICam::InvalidArgumentException("the node map has no feature " + entry.first);
                value->FromString(entry.second, verify);
            } catch (const GenICam::GenericException& e) {
                failed.push_back(entry);
                messages.push_back(entry.first + ": " + e.what());
            }
        }
        pending.swap(failed);
    }
    // Appended to the caller's list, which is not cleared first.
    if (errors)
        for (const std::string& message : messages)
            errors->push_back(message);
    return pending.empty();
}

std::ostream& operator<<(std::ostream& out, const CFeatureBag& bag)
{
    for (const auto& entry : bag.m_entries)
        out << entry.first << '\t' << Escape(entry.second) << '\n';
    return out;
}

// Replaces the bag's entries and reads lines up to the end of the stream. Names are not checked
// here; an unknown one shows up only in LoadFromBag.
std::istream& operator>>(std::istream& in, CFeatureBag& bag)
{
    bag.m_entries.clear();
    std::string line;
    while (std::getline(in, line)) {
        // Accepts files with CRLF line ends; a carriage return inside a value is written escaped
        // and so is not affected.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // The first tab separates name and value, and an empty value after it is accepted.
        size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) {
            in.setstate(std::ios::failbit);
            break;
        }
        bag.m_entries.emplace_back(line.substr(0, tab), Unescape(line.substr(tab + 1)));
    }
    if (in.eof() && !in.bad())
        in.clear(std::ios::eofbit);
    return in;
}

} // namespace GenApi
