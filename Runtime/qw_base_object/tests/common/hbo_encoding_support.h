// Helpers of the encoding tests: two small classes named as a file stores
// them ("A", "B"), reads of a byte buffer that free what a read leaves, and
// writes of a list of objects into bytes.
#pragma once

#include "hbo_test_classes.h"
#include "hbo_serializer.h"

#include <string>
#include <vector>

namespace QwHboTest
{
	// Fields: 0 I (int), 1 S (string), 2 L (link), 3 Links (link array).
	class A : public HBO::TBaseObjectConstructor<A>, public CBaseObject
	{
		HBO_DECLARE_CLASS(A);
	public:
		s32								m_I = 0;
		CString							m_S;
		HBO::TClassLink<A>				m_L;
		HBO::TFieldArray<HBO::TClassLink<A>>	m_Links;
	};
	// Field: 0 J (int).
	class B : public HBO::TBaseObjectConstructor<B>, public CBaseObject
	{
		HBO_DECLARE_CLASS(B);
	public:
		s32		m_J = 0;
	};

	// The library, the shared test classes and A and B.
	class CEncodingScope : public CClassesScope
	{
	public:
		CEncodingScope();
		~CEncodingScope();
	};

	typedef std::vector<u8>	Bytes;

	struct SRead
	{
		bool						m_Ok = false;
		std::string					m_Messages;		// every message, one per line
		bool						m_HasWarnings = false;
		bool						m_HasErrors = false;
		u32							m_Kind = 0;
		u32							m_Version = 0;
		u32							m_Generator = 0;
		std::vector<PBaseObject>	m_Objects;
	};

	// Reads with the encoding the default serializer chooses; the objects stay
	// alive in the result (in their own heap copies of nothing: a pooled read
	// keeps its pool until the result is cleared through ReleaseRead).
	class CReader
	{
	public:
		~CReader() { Release(); }
		SRead	Read(const Bytes &bytes);
		SRead	Read(const std::string &text) { return Read(Bytes(text.begin(), text.end())); }
		void	Release();
	private:
		std::vector<PBaseObject>	m_Keep;
		std::vector<void*>			m_Pools;
	};

	// Writes the objects as one file (binary or text) into bytes; false
	// results give an empty vector and the messages.
	Bytes		WriteObjects(const std::vector<PBaseObject> &objects, bool binary, bool writeAll = false, u32 generator = 0, std::string *outMessages = nullptr);
	std::string	WriteText(const std::vector<PBaseObject> &objects, bool writeAll = false, u32 generator = 0);

	template<typename C>
	TRefPtr<C>	New() { PBaseObject o = C::m_Handler->CreateObject(); return TRefPtr<C>(static_cast<C*>(o.Get())); }
}
