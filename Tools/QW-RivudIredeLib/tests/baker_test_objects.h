// Object classes of the object-file oven's tests, registered for one test,
// and object files of them written by the runtime's own serializers.
#pragma once

#include "baker_test_world.h"
#include "baker_test_classes.h"

#include <functional>

namespace QwBakerTest
{
	// Registers both classes over the baker's libraries.
	class CBakerTestClasses
	{
	public:
		CBakerTestClasses();
		~CBakerTestClasses();
		bool	m_Ok = false;

	private:
		CBakerLibraries	m_Libraries;
	};

	// Builds objects into a fresh file of a private context, then writes it
	// to the physical path as text or binary (generator "BAKE" or none).
	typedef std::function<void(CBaseObjectFile &file)>	FBuildObjects;
	bool	WriteObjectFile(const std::string &physicalPath, bool binary, const FBuildObjects &build, bool bakeGenerator = false);

	// Object files read back, each in a context of its own reader.
	class CObjectFileReader
	{
	public:
		CObjectFileReader();
		~CObjectFileReader();
		PBaseObjectFile	Read(const std::string &physicalPath);		// null when it does not load
		void			Clear();

	private:
		std::unique_ptr<CFileSystem_LibC>	m_FileSystem;
		std::unique_ptr<CResourceManager>	m_Resources;
		std::unique_ptr<HBO::CContext>		m_Context;
		std::vector<std::string>			m_Bytes;
	};

	// Creation and field setting through the object model (callbacks and
	// referencers as a load would leave them).
	CBakeTestObject	*NewTestObject(CBaseObjectFile &file, const char *name, bool editorOnly = false);
	void			SetText(CBaseObject &object, const char *field, const char *text);
	void			SetLink(CBaseObject &object, const char *field, CBaseObject *target);
	void			AddLink(CBaseObject &object, const char *field, CBaseObject *target);
	// The object of that "Name", or null.
	CBakeTestObject	*FindTestObject(const CBaseObjectFile &file, const char *name);
	// "Name" of every object in file order.
	std::vector<std::string>	ObjectNames(const CBaseObjectFile &file);
}
