// The reflected classes of the object-file oven's tests and fuzz target: a
// path in every form the baker reads or must leave alone, links, and an
// editor-only kind. Registered by their users (RegisterHandler, bases first).
#pragma once

#include "hbo_declaration.h"

namespace QwBakerTest
{
	using namespace Flarewisp;

	// A path in every form the baker reads or must leave alone, and links.
	class CBakeTestObject : public HBO::TBaseObjectConstructor<CBakeTestObject>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CBakeTestObject);
	public:
		CString										m_Name;			// "Name": no semantic
		CString										m_Texture;		// "Texture": path semantic 13
		HBO::TFieldArray<CString>					m_Textures;		// "Textures": path semantic 1
		CStringUnicode								m_Sound;		// "Sound": path semantic 16, 16-bit
		CString										m_Origin;		// "Origin": path semantic 13, transient
		CString										m_Label;		// "Label": semantic 17, no path
		HBO::TClassLink<CBakeTestObject>			m_Link;			// "Link"
		HBO::TFieldArray<HBO::TClassLink<CBakeTestObject>>	m_Links;	// "Links"
	};

	// An editor-only object: its class name starts with "CEditor".
	class CEditorTestNote : public HBO::TBaseObjectConstructor<CEditorTestNote>, public CBakeTestObject
	{
		HBO_DECLARE_CLASS(CEditorTestNote);
	};
}
