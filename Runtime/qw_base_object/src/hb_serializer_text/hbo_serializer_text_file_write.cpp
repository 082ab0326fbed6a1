// Text encoding: the writing of files, objects and field lines.
#include "hbo_serializer_text.h"
#include "hbo_file.h"
#include "hbo_statistics.h"
#include "kr_kernel.h"
#include "kr_profiler_scope.h"

#include <cstdio>
#include <cstring>

namespace Flarewisp
{
	namespace HBO
	{
		namespace
		{
			// An empty text succeeds without touching the stream, and a short write counts as a
			// failure.
			bool	_Put(CStream &out, const char *text, u32 length) { return length == 0 || out.Write(text, length) == length; }
			bool	_PutCStr(CStream &out, const char *text) { return _Put(out, text, u32(strlen(text))); }

			// A NUL past the position keeps an in-memory text terminated without
			// becoming part of it.
			void	_Terminate(CStream &out)
			{
				const char	nul = '\0';
				// The step back happens only after the NUL went out; otherwise it would land on
				// the last real character.
				if (out.Write(&nul, 1) == 1)
					out.Seek(-1, SeekCur);
			}
		}

		// Writes tabs, name, value and semicolon as one line, or nothing. WriteFieldValue returns
		// false both for a field it leaves out, such as one at its default, and for a failed
		// write. By then the name is already in the stream, so both cases are undone the same way.
		void	CSerializerText::_WriteFieldLine(STextWriteContext &context, const CFieldDefinition &field, bool writeAll)
		{
			CStream		&out = *context.m_Stream;
			const u64	start = out.Tell();
			bool		ok = true;
			for (u32 i = 0; i < context.m_Depth && ok; ++i)
				ok = _Put(out, "\t", 1);
			ok = ok && _PutCStr(out, field.Name()) && _Put(out, " = ", 3) && WriteFieldValue(context, field, writeAll, false) && _Put(out, ";\n", 2);
			if (!ok)
			{
				// Going back to the start lets the next line overwrite the abandoned one. The new
				// terminator hides the leftover characters if nothing follows.
				out.Seek(s64(start), SeekSet);
				_Terminate(out);
			}
		}

		bool	CSerializerText::WriteObject(CStream &out, const CBaseObject *object, CMessageStream &messages, bool writeAll)
		{
			if (object == nullptr)
				return true;
			_PutCStr(out, object->HandlerName().Str());
			char	line[16];
			// The limit of 12 is exact: a tab, '$', eight hex digits and a line feed make 11
			// characters, plus the NUL.
			_Put(out, line, u32(snprintf(line, 12, "\t$%08X\n", object->UID())));
			_Put(out, "{\n", 2);
			STextWriteContext	context;
			context.m_Object = object;
			context.m_Stream = &out;
			context.m_Depth = 1;
			context.m_Scratch = &m_Scratch;
			context.m_Messages = &messages;
			const CHandler	*handler = object->GetHandler();
			if (handler != nullptr)
				for (const CFieldDefinition *field : handler->FieldDefinitions())
					if (field != nullptr)
						_WriteFieldLine(context, *field, writeAll);
			// The object body closes even when no field line was written, so an object without a
			// handler still gives a pair of braces.
			_Put(out, "}\n", 2);
			_Terminate(out);
			return true;
		}

		bool	CSerializerText::WriteFile(CStream &out, const CBaseObjectFile *file, CMessageStream &messages, bool writeAll)
		{
			if (file == nullptr)
				return false;
			QW_PROFILE_SCOPE("WriteFile");
			FileStatistics().AddCount(SFileStatistics::Count_SavedText);
			CStatisticsTimer	timer(SFileStatistics::Time_WriteText);
			const u32	v = Kernel::BuildVersion().m_Version;
			char		line[128];
			const s32	n = snprintf(line, sizeof(line), "Version = %u.%u.%u.%u;\n", Kernel::VersionMajor(v), Kernel::VersionMinor(v), Kernel::VersionPatch(v), Kernel::VersionBuild(v));
			if (!_Put(out, line, u32(n)))
				return false;
			// Only these two generator tags have a word; for other values the header is the
			// version line alone.
			const char	*generator = file->Generator() == kTagBake ? "BAKER" : file->Generator() == kTagEdit ? "EDITOR" : nullptr;
			if (generator != nullptr && !_Put(out, line, u32(snprintf(line, sizeof(line), "Generator = %s;\n", generator))))
				return false;
			for (const PBaseObject &object : file->Objects())
				WriteObject(out, object.Get(), messages, writeAll);
			return true;
		}
	}
}
