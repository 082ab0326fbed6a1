// Reflected classes of the base-object tests.
#pragma once

#include "hbo_test_support.h"

namespace QwHboTest
{
	using namespace Flarewisp;

	// Six fields: 0 A (int), 1 B (float), 2 Desc (semantic 28), 3 D (bool),
	// 4 E (uint), 5 Name (semantic 27).
	class CTestB : public HBO::TBaseObjectConstructor<CTestB>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CTestB);
	public:
		s32		m_A = 7;		// prototype values are never defaults
		float	m_B = 3.0f;
		CString	m_Desc;
		bool	m_D = true;
		u32		m_E = 9;
		CString	m_Name;
	};

	// Derives from B with three own fields; the third has semantic 27.
	class CTestC : public HBO::TBaseObjectConstructor<CTestC>, public CTestB
	{
		HBO_DECLARE_CLASS(CTestC);
	public:
		s32		m_X = 0;
		float	m_Y = 0;
		CString	m_CName;
	};

	// Derives from B, no fields of its own.
	class CTestEmpty : public HBO::TBaseObjectConstructor<CTestEmpty>, public CTestB
	{
		HBO_DECLARE_CLASS(CTestEmpty);
	};

	// One field of every type code 0 to 19, single then array.
	class CAllTypes : public HBO::TBaseObjectConstructor<CAllTypes>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CAllTypes);
	public:
		CString						m_String;
		CStringUnicode				m_Unicode;
		CStringLocalized			m_Localized;
		bool						m_Bool = false;
		CBool2						m_Bool2;
		CBool3						m_Bool3;
		CBool4						m_Bool4;
		s32							m_Int = 0;
		CInt2						m_Int2;
		CInt3						m_Int3;
		CInt4						m_Int4;
		u32							m_UInt = 0;
		CUint2						m_UInt2;
		CUint3						m_UInt3;
		CUint4						m_UInt4;
		float						m_Float = 0;
		CFloat2						m_Float2;
		CFloat3						m_Float3;
		CFloat4						m_Float4;
		HBO::TClassLink<CAllTypes>	m_Link;

		HBO::TFieldArray<CString>			m_AString;
		HBO::TFieldArray<CStringUnicode>	m_AUnicode;
		HBO::TFieldArray<CStringLocalized>	m_ALocalized;
		HBO::TFieldArray<bool>				m_ABool;
		HBO::TFieldArray<CBool2>			m_ABool2;
		HBO::TFieldArray<CBool3>			m_ABool3;
		HBO::TFieldArray<CBool4>			m_ABool4;
		HBO::TFieldArray<s32>				m_AInt;
		HBO::TFieldArray<CInt2>				m_AInt2;
		HBO::TFieldArray<CInt3>				m_AInt3;
		HBO::TFieldArray<CInt4>				m_AInt4;
		HBO::TFieldArray<u32>				m_AUInt;
		HBO::TFieldArray<CUint2>			m_AUInt2;
		HBO::TFieldArray<CUint3>			m_AUInt3;
		HBO::TFieldArray<CUint4>			m_AUInt4;
		HBO::TFieldArray<float>				m_AFloat;
		HBO::TFieldArray<CFloat2>			m_AFloat2;
		HBO::TFieldArray<CFloat3>			m_AFloat3;
		HBO::TFieldArray<CFloat4>			m_AFloat4;
		HBO::TFieldArray<HBO::TClassLink<CAllTypes>>	m_ALink;
	};

	enum EEndian : s32 { Endian_Little = 0, Endian_Big = 1 };

	// Defaults, ranges and callbacks. Counters record the callbacks.
	class CBindings : public HBO::TBaseObjectConstructor<CBindings>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CBindings);
	public:
		s32						m_NoDefault = 5;
		EEndian					m_Endian = Endian_Big;
		EEndian					m_ExplicitEnum = Endian_Little;		// default 1
		HBO::TFieldArray<s32>	m_Array;
		CString					m_Text;								// FieldProp_Default<CString>(nullptr)
		float					m_Unit = 0;							// [0, 1]
		CInt3					m_Int3;								// min 0
		u32						m_Max10 = 0;						// max 10
		CFloat3					m_Float3;							// min 0
		s32						m_Positive = 0;						// min 0, accept callback
		HBO::TFieldArray<s32>	m_PositiveArray;					// min 0, accept callback
		bool					m_Flag = false;						// changed + modified callbacks
		float					m_Categorised = 0;					// after SetCategory("Advanced")
		float					m_Later = 0;

		u32		m_Accepts = 0, m_Changes = 0, m_Modifies = 0;
		bool	m_RefuseChange = false;
		bool	_OnAccept(const void *, bool) { ++m_Accepts; return true; }
		bool	_OnChanged(const void *) { ++m_Changes; return !m_RefuseChange; }
		bool	_OnModified() { ++m_Modifies; return true; }
	};

	// Links with callbacks (modified counter, refusal switch).
	class CLinker : public HBO::TBaseObjectConstructor<CLinker>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLinker);
	public:
		HBO::TClassLink<CLinker>						m_Link;
		HBO::TFieldArray<HBO::TClassLink<CLinker>>		m_Links;
		s32												m_Value = 0;

		u32		m_Modifies = 0;
		bool	m_Refuse = false;
		u32		m_VirtualLinks = 0;
		static inline thread_local std::vector<CLinker*>	s_LinkOrder;	// per thread: tests link on several
		bool	m_Cascade = false;		// a modification tells the link target's referencers in turn
		bool	_OnModified()
		{
			++m_Modifies;
			if (m_Cascade && m_Link.Get() != nullptr)
				m_Link->NotifyReferencers();
			return !m_Refuse;
		}
		bool	VirtualLink() override { ++m_VirtualLinks; s_LinkOrder.push_back(this); return CBaseObject::VirtualLink(); }
	};

	// A three-level chain for registration-order tests.
	class CChainBase : public HBO::TBaseObjectConstructor<CChainBase>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CChainBase);
	public:
		s32		m_Base = 0;
	};
	class CChainMid : public HBO::TBaseObjectConstructor<CChainMid>, public CChainBase
	{
		HBO_DECLARE_CLASS(CChainMid);
	public:
		s32		m_Mid = 0;
	};
	class CChainLeaf : public HBO::TBaseObjectConstructor<CChainLeaf>, public CChainMid
	{
		HBO_DECLARE_CLASS(CChainLeaf);
	public:
		s32		m_Leaf = 0;
	};

	bool	RegisterTestClasses();		// all but the chain
	void	UnregisterTestClasses();

	// Boots the library and registers the test classes.
	class CClassesScope : public CBaseObjectScope
	{
	public:
		CClassesScope() { m_Ok = m_Ok && RegisterTestClasses(); }
		~CClassesScope() { UnregisterTestClasses(); }
	};
}
