// The world of the holder-node tests: a context over an in-memory file
// system, effect files with their templates built in it, stored into the
// file system as bytes (so that templates find them by path) and small
// builders of exports and graphs.
#pragma once

#include "ps_test_scope.h"
#include "hbo_fake_file_system.h"

#include "hbo_context.h"
#include "kr_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QwParticlesTest
{
	typedef Nodegraph::EDataType	T;

	class CHolderWorld
	{
	public:
		CHolderWorld() { m_Context = Mem::New<HBO::CContext>(&m_Manager); }
		~CHolderWorld() { Mem::Delete(m_Context); }

		HBO::CContext	*Context() const { return m_Context; }
		QwHboTest::CFakeFileSystem	&Fs() { return m_Fs; }
		CResourceManager			&Manager() { return m_Manager; }

		PBaseObjectFile	NewFile(const char *path) { return m_Context->FindOrCreateFile(CString(path)); }

		template<typename X>
		static TRefPtr<X>	New(CBaseObjectFile *file) { return HBO::CContext::NewObject<X>(file); }

		template<typename V>
		static void	Set(CBaseObject *object, const char *field, const V &value)
		{
			const u32	index = object->FindFieldIndex(field);
			ASSERT_NE(index, kInvalidIndex) << field;
			ASSERT_TRUE(object->SetField(index, &value)) << field;
		}

		// A graph named `name` (CustomName) in `file`.
		static PParticleNodeGraph	Graph(CBaseObjectFile *file, const char *name, bool isPublic = true)
		{
			PParticleNodeGraph	graph = New<CParticleNodeGraph>(file);
			Set(graph.Get(), "CustomName", CStringUnicode::FromUTF8(name, u32(strlen(name))));
			Set(graph.Get(), "Public", isPublic);
			return graph;
		}

		// The file's effect (made on first use), with `graph` appended to its
		// templates as a loaded file holds them: the link is recorded, but the
		// effect's callback, which builds templates as they are assigned, does
		// not run (it would resolve template nodes before the files they name
		// are written).
		static void	AddTemplate(CBaseObjectFile *file, CParticleNodeGraph *graph)
		{
			PBaseObject	found = file->FindFirstObjectOfClass(CParticleEffect::m_Handler);
			PParticleEffect	effect(HBO::Cast<CParticleEffect>(found.Get()));
			if (effect == nullptr)
				effect = New<CParticleEffect>(file);
			ASSERT_NE(effect->m_Templates.PushBack(HBO::TClassLink<CParticleNodeGraph>(graph)), kInvalidIndex);
			HBO::CInternals::AddReferencer(effect.Get(), graph);
		}

		// An export of `graph` named `name`.
		static TRefPtr<CParticleNodeTemplateExport>	Export(CParticleNodeGraph *graph, const char *name, bool isOutput, T type)
		{
			TRefPtr<CParticleNodeTemplateExport>	e = CParticleNodeTemplateExport::CreateInGraph(graph, isOutput, type);
			if (e != nullptr)
				Set(e.Get(), "ExportedName", CString(name));
			return e;
		}

		// Writes the file into the file system under its path (text form) and
		// unloads it, so that the next look-up loads it from there.
		void	Store(CBaseObjectFile *file)
		{
			const std::vector<u8>	bytes = WriteFile(file, false);
			m_Fs.Put(file->Path().Str(), std::string(bytes.begin(), bytes.end()));
			file->Unload();
		}

		static std::vector<std::string>	PinNames(const CParticleNode *node, bool inputs)
		{
			std::vector<std::string>	names;
			const u32	count = inputs ? node->InputPinCount() : node->OutputPinCount();
			for (u32 i = 0; i < count; ++i)
			{
				const CParticleNodePinAbstract	*pin = inputs ? static_cast<const CParticleNodePinAbstract*>(node->InputPin(i)) : node->OutputPin(i);
				names.push_back(pin != nullptr ? pin->SelfName().Str() : "<null>");
			}
			return names;
		}

		static CStringUnicode	Wide(const char *text) { return CStringUnicode::FromUTF8(text, u32(strlen(text))); }
		static std::string		Utf8(const CStringUnicode &text) { return text.ToUTF8().Str(); }

	private:
		QwHboTest::CFakeFileSystem	m_Fs;
		CResourceManager			m_Manager{ &m_Fs };
		HBO::CContext				*m_Context = nullptr;
	};

	// The libraries, then a world (gone before they stop).
	class HolderTest : public ::testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(m_Scope.m_Ok); m_World.reset(new CHolderWorld()); }
		void	TearDown() override { m_World.reset(); }

		CParticlesScope					m_Scope;
		std::unique_ptr<CHolderWorld>	m_World;
	};
}
