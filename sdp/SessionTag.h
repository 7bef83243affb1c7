#pragma once

// One line of a session description: a one-letter tag, an equals sign and a value. The base class
// reads any such line; each subclass accepts only the lines of its own kind and splits the value.

#include "platform/Types.h"

#include <memory>

class CSessionTag
{
public:
  CSessionTag() = default;
  CSessionTag(const CSessionTag &) = delete;
  CSessionTag &operator=(const CSessionTag &) = delete;

  virtual ~CSessionTag();

  // The line's first character as a one-character string; null before a parse.
  virtual const wchar_t *GetLineTag() const;
  // The normalised tag a subclass sets once it accepted the line; null in a plain tag.
  virtual const wchar_t *GetTag() const;
  // Everything after the letter and '=' up to the line end; null when the value is empty.
  virtual const wchar_t *GetTagContent() const;

  // Reads one line starting at text, with length characters up to the end of the description.
  // Answers the characters consumed (line end included), 0 when the line is refused.
  virtual unsigned Parse(const wchar_t *text, unsigned length);

  virtual bool IsLineTag(const wchar_t *lineTag) const;
  virtual bool IsTag(const wchar_t *tag) const;

  // Frees every string and zeroes the flags.
  virtual void Clear();

  // True when the last Parse refused the line because an allocation failed rather than because of
  // its text: the caller must then fail instead of trying another reading of the line.
  bool HasAllocationFailed() const { return this->allocationFailed; }

  // True when the text starts like a line of any kind: a letter (not a line end) and '='.
  static bool IsTagLine(const wchar_t *text, unsigned length);

protected:
  // True when the base parse read more than the letter and '=', the letter is the expected one and
  // the line carries a value: the precondition of every specific line class.
  bool IsAcceptedLine(unsigned consumed, const wchar_t *letter) const;
  // Replaces the normalised tag by a copy; false when the copy failed.
  bool SetTag(const wchar_t *value);
  // Clears what a refused parse may have filled in and answers 0.
  unsigned Refuse();
  // Refuses the line because an allocation failed.
  unsigned RefuseOutOfMemory();

  // A new string of the count characters at text; null for a count of 0, or a refused allocation
  // (which is remembered for HasAllocationFailed).
  wchar_t *CopyCharacters(const wchar_t *text, unsigned count);
  // A new copy of a whole string, with the same failure rule.
  wchar_t *CopyString(const wchar_t *text);
  // Index of the first c at or after start and below length, -1 when there is none.
  static int FindCharacter(const wchar_t *text, unsigned start, unsigned length, wchar_t c);
  // Index of the space that ends the non-empty field starting at position, -1 when the field is
  // empty or no space follows it (fields are separated by exactly one space).
  static int FindFieldEnd(const wchar_t *value, unsigned length, unsigned position);
  // Copies the field starting at position and moves position past its space; false when the field
  // is empty, has no space after it, or the copy failed.
  bool ReadField(const wchar_t *value, unsigned length, unsigned &position, wchar_t *&field);

  wchar_t *lineTag = nullptr;
  wchar_t *tagContent = nullptr;
  wchar_t *tag = nullptr;
  bool allocationFailed = false;
};

// Moves a tag made by the factory into a member of the expected class; false (the tag stays with
// the caller) when it is of another class.
template <typename T> bool TakeSessionTag(std::unique_ptr<CSessionTag> &tag, T *&member)
{
  T *typed = dynamic_cast<T *>(tag.get());
  if (typed == nullptr)
    return false;
  tag.release();
  member = typed;
  return true;
}

// Appends a tag made by the factory to a collection of the expected class; false (the tag stays
// with the caller) when it is of another class or the collection refused it.
template <typename T, typename TCollection>
bool AppendSessionTag(std::unique_ptr<CSessionTag> &tag, TCollection *collection)
{
  T *typed = dynamic_cast<T *>(tag.get());
  if (typed == nullptr || collection == nullptr || !collection->Add(typed))
    return false;
  tag.release();
  return true;
}
