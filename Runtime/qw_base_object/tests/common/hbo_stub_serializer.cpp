/*
 * Provides a small line-based text serializer and a scope that starts the library with it. After
 * the "QWTS" line each non-empty line is one object: class name, hexadecimal identifier, decimal
 * value and hexadecimal identifier of the linked object. ReadFile first creates the objects with
 * bare identifiers in their link slots and resolves them together at the end, so a line may link
 * to a later one. WriteFile produces the same form.
 */
#include "hbo_stub_serializer.h"
#include "hbo_test_classes.h"
#include "hbo_file.h"
#include "hbo_statistics.h"
#include "kr_message_stream.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace QwHboTest
{
	using namespace Flarewisp;

	CStubLibraryScope::CStubLibraryScope()
	{
		CQWBaseObject::Config	config;
		config.m_Serializers = TMemoryView<HBO::ISerializer* const>(m_List, 1);
		// The test classes are registered only if the startup succeeded.
		m_Ok = BaseObject::Startup(config) && RegisterTestClasses();
	}

	CStubLibraryScope::~CStubLibraryScope()
	{
		UnregisterTestClasses();
		BaseObject::Shutdown();
	}

	std::string	StubFile(const std::string &lines) { return "QWTS\n" + lines; }

	u32		CStubSerializer::Probe(CConstMemoryStream &stream)
	{
		// The size is tested first so that memcmp never reads past a shorter stream.
		return stream.Size() >= 5 && memcmp(stream.Data(), "QWTS\n", 5) == 0 ? m_Score : 0;
	}

	bool	CStubSerializer::ReadFile(HBO::SReadRawFile &out, const SReadLocalContext &local, CConstMemoryStream &stream, CMessageStream &messages)
	{
		HBO::CStatisticsTimer	timer(HBO::SFileStatistics::Time_ReadText);
		m_Reads.fetch_add(1u, std::memory_order_relaxed);
		// An empty stream is a successful read of no objects. It raises m_Reads but not the count
		// of loaded text files.
		if (stream.Size() == 0)
			return true;
		HBO::FileStatistics().AddCount(HBO::SFileStatistics::Count_LoadedText);
		out.m_Kind = HBO::SReadRawFile::Kind_Text;
		std::istringstream	in(std::string(reinterpret_cast<const char*>(stream.Data()), stream.Size()));
		std::string			line;
		// Drops the header line; Probe is where it is compared.
		std::getline(in, line);
		while (std::getline(in, line))
		{
			if (line.empty())
				continue;
			char		name[128];
			unsigned	uid = 0, link = 0;
			int			value = 0;
			// The width of 127 leaves room for the terminator in name. All four columns are
			// required: "X 1A 7 0" gives uid 26, value 7 and link 0, which WriteFile uses for no
			// target.
			if (sscanf(line.c_str(), "%127s %x %d %x", name, &uid, &value, &link) != 4)
			{
				messages.Error("Text loader: bad line \"%s\"", line.c_str());
				// The objects read so far still have identifiers where link pointers belong. They
				// must be cleared before the objects are destroyed, or the links would release
				// those numbers as pointers.
				HBO::CInternals::ClearLinkIDs(out.m_Objects.View());
				return false;
			}
			HBO::CHandler	*handler = HBO::CInternals::FindHandler(CStringView(name));
			PBaseObject		object = handler != nullptr ? handler->CreateObject() : PBaseObject();
			if (object == nullptr)
			{
				messages.Error("Text loader: unknown class \"%s\"", name);
				HBO::CInternals::ClearLinkIDs(out.m_Objects.View());
				return false;
			}
			object->_SetUID(uid);
			const u32	valueIndex = object->FindFieldIndex("Value");
			const u32	linkIndex = object->FindFieldIndex("Link");
			if (valueIndex != kInvalidIndex)
				*static_cast<s32*>(object->FieldData(valueIndex)) = value;
			if (linkIndex != kInvalidIndex)
			{
				const u64	raw = link;		// a pending identifier in the slot's low half
				// Copies the bits as they are; an assignment through the link type would treat the
				// slot's content as a reference.
				memcpy(object->FieldData(linkIndex), &raw, sizeof(raw));
			}
			out.m_Objects.PushBack(object);
		}
		return HBO::CInternals::ResolveLinksByUID(out.m_Objects.View());
	}

	bool	CStubSerializer::WriteFile(CStream &out, const CBaseObjectFile *file, CMessageStream &messages, bool writeAll)
	{
		std::string	text = "QWTS\n";
		for (const PBaseObject &o : file->Objects())
		{
			if (o == nullptr)
				continue;
			const u32	valueIndex = o->FindFieldIndex("Value");
			const u32	linkIndex = o->FindFieldIndex("Link");
			// A class without one of these fields still gets a 0 in that column, because ReadFile
			// rejects a line with fewer than four.
			const s32	value = valueIndex != kInvalidIndex ? *static_cast<const s32*>(o->FieldData(valueIndex)) : 0;
			const CBaseObject	*target = linkIndex != kInvalidIndex ? static_cast<const HBO::PLinkValue*>(o->FieldData(linkIndex))->Get() : nullptr;
			char	line[256];
			snprintf(line, sizeof(line), "%s %X %d %X\n", o->HandlerName().Str(), o->UID(), value, target != nullptr ? target->UID() : 0u);
			text += line;
		}
		// A stream that accepts only part of the text makes the write fail.
		return out.Write(text.data(), text.size()) == text.size();
	}
}
