/*
 * Builds object files for the tests and reads them back, going through the runtime's own object
 * model in both directions. Writing uses a context that lives for one call, while a reader keeps
 * its context and the bytes it read until it is cleared or destroyed. The helpers below set fields
 * through SetField and look objects up by "Name". The test classes have to be registered before
 * objects are made from their handlers.
 */
#include "baker_test_objects.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_serializer_binary.h"
#include "kr_file_controller.h"
#include "kr_resources.h"
#include "kr_stream.h"

namespace QwBakerTest
{
	CBakerTestClasses::CBakerTestClasses()
	{
		// The libraries member is constructed before this body runs, and the short circuit leaves
		// the handlers unregistered when it did not start.
		m_Ok = m_Libraries.m_Ok && CBakeTestObject::RegisterHandler() && CEditorTestNote::RegisterHandler();
	}

	CBakerTestClasses::~CBakerTestClasses()
	{
		// Runs before the libraries member is destroyed, so the handlers go while the base object
		// library is still up, in reverse order of registration.
		CEditorTestNote::UnregisterHandler();
		CBakeTestObject::UnregisterHandler();
	}

	bool	WriteObjectFile(const std::string &physicalPath, bool binary, const FBuildObjects &build, bool bakeGenerator)
	{
		WriteFile(physicalPath, "");		// the folders
		CFileSystem_LibC	fileSystem;
		CResourceManager	resources(&fileSystem);
		HBO::CContext		context(&resources);
		// The name only identifies the file inside this private context; the output goes to
		// physicalPath.
		PBaseObjectFile		file = context.FindOrCreateFile(CString("scratch.qwbo"));
		if (file == nullptr)
			return false;
		build(*file);
		// Has to precede Write, which takes no format argument of its own: this flag carries the
		// choice of text or binary.
		file->SetLoadedFromBinary(binary);
		if (bakeGenerator)
			file->SetGenerator(HBO::CSerializerBinary::kGeneratorBake);
		const bool	ok = file->Write(CString(physicalPath.c_str()), true);
		context.UnloadAllFiles();
		return ok;
	}

	CObjectFileReader::CObjectFileReader()
	:	m_FileSystem(std::make_unique<CFileSystem_LibC>())
	,	m_Resources(std::make_unique<CResourceManager>(m_FileSystem.get()))
	,	m_Context(std::make_unique<HBO::CContext>(m_Resources.get()))
	{
		ServeImages(*m_Resources);
	}

	CObjectFileReader::~CObjectFileReader()
	{
		// Files are unloaded while context, resources and file system all still exist; the members
		// are then destroyed in reverse order of declaration.
		m_Context->UnloadAllFiles();
	}

	void	CObjectFileReader::Clear()
	{
		m_Context->UnloadAllFiles();
	}

	PBaseObjectFile	CObjectFileReader::Read(const std::string &physicalPath)
	{
		// The bytes are stored first, so their count numbers the virtual path: the first read is
		// "read/1.qwbo", the next "read/2.qwbo", even for the same physical file. Clear keeps the
		// bytes, so numbers are not reused after it.
		m_Bytes.push_back(ReadFile(physicalPath));
		const std::string	&bytes = m_Bytes.back();
		CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
		CMessageStream		messages;
		return m_Context->LoadFile(stream, CString::Format("read/%u.qwbo", u32(m_Bytes.size())), false, &messages);
	}

	CBakeTestObject	*NewTestObject(CBaseObjectFile &file, const char *name, bool editorOnly)
	{
		const PBaseObject	object = HBO::CContext::NewObjectFromHandler(editorOnly ? CEditorTestNote::m_Handler : CBakeTestObject::m_Handler, nullptr, &file);
		if (object == nullptr)
			return nullptr;
		SetText(*object, "Name", name);
		// The local reference ends here, so the returned raw pointer relies on the file keeping
		// the object.
		return static_cast<CBakeTestObject*>(object.Get());
	}

	void	SetText(CBaseObject &object, const char *field, const char *text)
	{
		const u32	index = object.FindFieldIndex(CStringView(field));
		// A failed assertion leaves only this function; the caller carries on with the field
		// unset.
		ASSERT_NE(index, kInvalidIndex) << field;
		// SetField gets the address of a value, so the local's type has to match the field's:
		// Unicode fields need a converted string.
		if (object.FieldHasType(index, HBO::GenericType_StringUnicode, false))
		{
			const CStringUnicode	value = CStringUnicode::FromUTF8(text);
			EXPECT_TRUE(object.SetField(index, &value));
		}
		else
		{
			const CString	value(text);
			EXPECT_TRUE(object.SetField(index, &value));
		}
	}

	void	SetLink(CBaseObject &object, const char *field, CBaseObject *target)
	{
		const HBO::PLinkValue	value(target);
		EXPECT_TRUE(object.SetField(object.FindFieldIndex(CStringView(field)), &value));
	}

	void	AddLink(CBaseObject &object, const char *field, CBaseObject *target)
	{
		const u32	index = object.FindFieldIndex(CStringView(field));
		HBO::TFieldArray<HBO::PLinkValue>	links;
		// Appends by copying the array, extending the copy and setting the whole field, so the
		// change passes through SetField: [a] becomes [a, b]. Duplicates are not filtered.
		ASSERT_TRUE(links.Copy(*static_cast<const HBO::TFieldArray<HBO::PLinkValue>*>(object.FieldData(index))));
		links.PushBack(HBO::PLinkValue(target));
		EXPECT_TRUE(object.SetField(index, &links));
	}

	CBakeTestObject	*FindTestObject(const CBaseObjectFile &file, const char *name)
	{
		for (const PBaseObject &object : file.Objects())
		{
			CBakeTestObject	*o = HBO::Cast<CBakeTestObject>(object.Get());
			// With duplicate names the first object in file order wins.
			if (o != nullptr && o->m_Name == name)
				return o;
		}
		return nullptr;
	}

	std::vector<std::string>	ObjectNames(const CBaseObjectFile &file)
	{
		std::vector<std::string>	names;
		for (const PBaseObject &object : file.Objects())
		{
			const CBakeTestObject	*o = HBO::Cast<CBakeTestObject>(object.Get());
			// Objects of other classes appear under their handler name, so the list keeps one
			// entry per object.
			names.push_back(o != nullptr ? o->m_Name.Str() : object->HandlerName().Str());
		}
		return names;
	}
}
