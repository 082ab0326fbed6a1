/*
 * Registers two small classes and passes objects to and from byte buffers through the QWBO
 * serializer. CReader::Read reports the outcome with its messages and keeps both the objects and
 * their pool until Release. WriteObjects puts the objects in a temporary file object and
 * serializes it into memory. Copies of the object references must be dropped before the reader
 * releases, as the objects may live in a pool that it frees.
 */
#include "hbo_encoding_support.h"
#include "kr_message_stream.h"
#include "kr_mem.h"

namespace QwHboTest
{
	HBO::CClassDefinition	*A::BuildClassDefinition(A *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<A>("A");
		if (def != nullptr)
			def->AddField("I", p->m_I).AddField("S", p->m_S).AddField("L", p->m_L)
				.AddField("Links", p->m_Links, HBO::FieldProp_LostLinksTolerated());	// a list that copes with lost entries
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(A)

	HBO::CClassDefinition	*B::BuildClassDefinition(B *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<B>("B");
		if (def != nullptr)
			def->AddField("J", p->m_J);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(B)

	CEncodingScope::CEncodingScope() { m_Ok = m_Ok && A::RegisterHandler() && B::RegisterHandler(); }
	// Undoes the registrations in reverse order, and before the base destructor runs, so the base
	// scope is still up at this point.
	CEncodingScope::~CEncodingScope() { B::UnregisterHandler(); A::UnregisterHandler(); }

	SRead	CReader::Read(const Bytes &bytes)
	{
		SRead	result;
		HBO::SReadRawFile					read;
		HBO::ISerializer::SReadLocalContext	local;
		local.m_Path = "test/file.qwb";
		CMessageStream		messages;
		CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
		result.m_Ok = HBO::CSerializerQWBO::Default()->ReadFile(read, local, stream, messages);
		for (u32 i = 0; i < messages.Count(); ++i)
			result.m_Messages += std::string(messages[i].m_Text.Str()) + "\n";
		result.m_HasWarnings = messages.HasWarnings();
		result.m_HasErrors = messages.HasErrors();
		result.m_Kind = read.m_Kind;
		result.m_Version = read.m_Version;
		result.m_Generator = read.m_Generator;
		for (const PBaseObject &o : read.m_Objects)
		{
			result.m_Objects.push_back(o);
			// This second reference keeps the object alive when the caller drops the result before
			// the reader releases.
			m_Keep.push_back(o);
		}
		if (read.m_Pool != nullptr)
			m_Pools.push_back(read.m_Pool);
		return result;
	}

	void	CReader::Release()
	{
		// Callers drop their references first: the pool goes after the objects.
		m_Keep.clear();
		// Freeing a void pointer runs no destructors, so objects placed in the pool must already
		// be destroyed by now.
		for (void *p : m_Pools)
			Mem::_RawFree(p);
		// Without this, the destructor's call would free the same pools again after an explicit
		// Release.
		m_Pools.clear();
	}

	Bytes	WriteObjects(const std::vector<PBaseObject> &objects, bool binary, bool writeAll, u32 generator, std::string *outMessages)
	{
		CBaseObjectFile	file;
		file._SetPath("test/out.qwfx");
		file.SetLoadedFromBinary(binary);
		file.SetGenerator(generator);
		for (const PBaseObject &o : objects)
			file.Objects().PushBack(o);
		CDynamicMemoryStream	out;
		CMessageStream			messages;
		HBO::CSerializerQWBO	serializer;
		// The default serializer forces write-all off for binary files: go to
		// the encodings through it only when that is what the test wants.
		bool	ok = serializer.WriteFile(out, &file, messages, writeAll);
		if (outMessages != nullptr)
			for (u32 i = 0; i < messages.Count(); ++i)
				*outMessages += std::string(messages[i].m_Text.Str()) + "\n";
		// Emptied before the file object is destroyed, so its destructor finds none of the
		// caller's objects.
		file.Objects().Clear();
		if (!ok)
			return Bytes();
		return Bytes(out.Data(), out.Data() + out.Tell());
	}

	// A failed write gives an empty string, and its messages are not passed on; call WriteObjects
	// to see them.
	std::string	WriteText(const std::vector<PBaseObject> &objects, bool writeAll, u32 generator)
	{
		const Bytes	b = WriteObjects(objects, false, writeAll, generator);
		return std::string(b.begin(), b.end());
	}
}
