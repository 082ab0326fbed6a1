// What the node library's tests share: a graph in a scratch file with the
// libraries started, field setters by name, texts as std::string, pin
// listings and a recorder of raised assertions.
#pragma once

#include "ps_test_scope.h"

#include "kr_assert.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace QwNodesTest
{
	using namespace QwParticlesTest;
	namespace T = Nodegraph;

	template<typename V>
	bool	Set(CBaseObject *object, const char *field, const V &value)
	{
		const u32	index = object->FindFieldIndex(field);
		EXPECT_NE(index, kInvalidIndex) << field;
		return index != kInvalidIndex && object->SetField(index, &value);
	}

	inline std::string	Utf8(const CStringUnicode &s) { const CString u = s.ToUTF8(); return u.Empty() ? std::string() : std::string(u.Data(), u.Length()); }
	inline std::string	Str(const CString &s) { return s.Data() != nullptr ? std::string(s.Data(), s.Length()) : std::string(); }
	inline std::string	KeywordText(const CParticleNode::SKeywords &k) { return k.Data() != nullptr ? std::string(k.Data(), k.m_Length) : std::string(); }
	inline std::string	Keywords(const CParticleNode &n) { return KeywordText(n.Keywords()); }
	inline std::string	DisplayName(const CParticleNode &n) { return Utf8(n.DisplayName()->FindEnglish().m_Text); }

	// "Name:type" per pin, "Name:type:hidden" for a hidden one.
	inline std::vector<std::string>	PinNames(const CParticleNode *node, bool input)
	{
		std::vector<std::string>	v;
		const u32	count = input ? node->InputPinCount() : node->OutputPinCount();
		for (u32 i = 0; i < count; ++i)
		{
			const CParticleNodePinAbstract	*pin = input ? static_cast<const CParticleNodePinAbstract*>(node->InputPin(i)) : node->OutputPin(i);
			if (pin == nullptr)
			{
				v.push_back("<null>");
				continue;
			}
			v.push_back(Str(pin->SelfName()) + ":" + T::kDataTypeInfos[pin->Type()].m_Name + (pin->Visible() ? "" : ":hidden"));
		}
		return v;
	}

	// Whether the object model sees a field as not applying now.
	inline bool	Hidden(const CBaseObject *object, const char *field)
	{
		const u32	index = object->FindFieldIndex(field);
		EXPECT_NE(index, kInvalidIndex) << field;
		return index != kInvalidIndex && object->GetClassDefinition()->AllFields()[index]->IsIgnored(object);
	}

	// Records the messages of the assertions raised while it lives; each
	// raised assertion is skipped.
	class CAssertRecorder
	{
	public:
		CAssertRecorder() { s_Messages.clear(); m_Previous = Assert::Handler(); Assert::SetHandler(&_Record); }
		~CAssertRecorder() { Assert::SetHandler(m_Previous); }
		const std::vector<std::string>	&Messages() const { return s_Messages; }

	private:
		static int	_Record(const char *, const char *, u32, const char *failed, const char *, const char *message)
		{
			s_Messages.push_back(std::string(failed != nullptr ? failed : "") + " | " + (message != nullptr ? message : ""));
			return Assert::Action_Skip;
		}
		static inline std::vector<std::string>	s_Messages;
		Assert::FHandler						m_Previous;
	};

	class NodesTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			m_File.reset(new CScratchFile());
			m_Graph = m_File->New<CParticleNodeGraph>();
		}
		void	TearDown() override { m_Graph = nullptr; m_File.reset(); }

		CParticlesScope					m_Scope;
		std::unique_ptr<CScratchFile>	m_File;
		PParticleNodeGraph				m_Graph;
	};
}
