// Objects and field values to and from text, without a file on disk: one
// object or one field as text, a selection of objects as one text (trimmed of
// links that leave the selection, and in duplication mode with clashing UIDs
// renamed), one object parsed into a file, one field parsed into an object,
// and a text of objects merged into a file as fresh objects.
//
// Each call uses its own text encoding instance and memory stream.
#pragma once

#include "hbo_file.h"

namespace Flarewisp
{
	class CMessageStream;

	namespace HBO
	{
		CString		ObjectToText(const CBaseObject *object, CMessageStream *messages = nullptr);
		// The out string is set only on success (null for an empty text).
		bool		FieldToText(const CBaseObject *object, u32 fieldIndex, CString &outText, CMessageStream *messages = nullptr);
		// The selection as text; "" for an empty selection or when memory runs
		// out. Links to objects outside the selection are written null. In
		// duplication mode an object whose UID an earlier one of another file
		// already has is written under a new UID (UID x 855957 + 2531011,
		// repeated), and the selected objects linking to it follow it.
		CString		ObjectsToText(TMemoryView<const PBaseObject> selection, CMessageStream *messages, bool duplicate);
		// Links the parsed object into the file (a UID already there gets a
		// fresh one); the file keeps its version, encoding and generator.
		PBaseObject	ParseObjectFromText(const CString &text, CBaseObjectFile *file, CMessageStream &messages);
		bool		ParseFieldFromText(CBaseObject *object, u32 fieldIndex, const CString &text, CMessageStream &messages);
		// New objects of the file take the text's objects' values, links between
		// them following; each carries the merge mark. On failure the objects
		// this call created are removed again.
		bool		MergeTextIntoFile(const CString &text, CBaseObjectFile *file, TArray<PBaseObject> &outObjects, CMessageStream &messages);
	}
}
