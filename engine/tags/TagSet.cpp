/*
 * Keeps the fields of a tag set in a plain list searched from the front, so they stay in the order
 * they were first added. Names pass through upperKey on the way in and on lookup, which makes
 * "Title" and "TITLE" one field. No field is ever stored without a value, and pictures pass a size
 * check before they are kept.
 */
#include "TagSet.h"

#include <algorithm>

namespace {

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact whatever the
// locale.
std::string upperKey(const std::string& key) {
    std::string upper = key;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return upper;
}

} // namespace

void TagSet::clear() {
    fieldList.clear();
    pictureList.clear();
    dropped.clear();
}

void TagSet::add(const std::string& key, const std::string& value) {
    if (key.empty() || value.empty())
        return;
    const std::string upper = upperKey(key);
    for (Field& field : fieldList) {
        if (field.first == upper) {
            // A repeated value is appended too, not merged with its equal.
            field.second.push_back(value);
            return;
        }
    }
    fieldList.emplace_back(upper, Values{value});
}

void TagSet::set(const std::string& key, const Values& values) {
    const std::string upper = upperKey(key);
    Values kept;
    for (const std::string& value : values)
        if (!value.empty())
            kept.push_back(value);
    // An existing field is replaced in place and keeps its position.
    auto found = std::find_if(fieldList.begin(), fieldList.end(),
                              [&](const Field& field) { return field.first == upper; });
    if (kept.empty()) {
        if (found != fieldList.end())
            fieldList.erase(found);
    } else if (found != fieldList.end()) {
        found->second = std::move(kept);
    } else if (!upper.empty()) {
        fieldList.emplace_back(upper, std::move(kept));
    }
}

void TagSet::remove(const std::string& key) {
    set(key, {});
}

const TagSet::Values* TagSet::find(const std::string& key) const {
    const std::string upper = upperKey(key);
    for (const Field& field : fieldList)
        if (field.first == upper)
            return &field.second;
    return nullptr;
}

std::string TagSet::first(const std::string& key) const {
    const Values* values = find(key);
    return values && !values->empty() ? values->front() : std::string();
}

bool TagSet::acceptsPicture(size_t bytes) {
    // Zero bytes are refused without a note; 16,000,001 bytes are refused with one.
    if (bytes <= maxPictureBytes)
        return bytes > 0;
    noteDropped("a picture of " + std::to_string(bytes) + " bytes");
    return false;
}

bool TagSet::addPicture(TagPicture picture) {
    if (!acceptsPicture(picture.data.size()))
        return false;
    pictureList.push_back(std::move(picture));
    return true;
}

void TagSet::noteDropped(const std::string& what) {
    if (!dropped.empty())
        dropped += "; ";
    dropped += what;
}
