// Serializers: how object files reach memory and leave it.
//
// The module keeps one process-wide list of serializers, filled at start-up
// from its configuration or, by default, with the single HBO::CSerializerQWBO
// named "QWBO". Loading probes every serializer and reads with the highest
// score (the earlier one on ties); writing uses the caller's serializer or the
// highest WriteScore.
//
// CSerializerQWBO owns no encoding: it hands each request to the binary
// encoding when the stream starts with the magic bytes 11 0B 00 CA (probe
// 1000 against the text probe's 10) and to the text encoding otherwise. Every
// call works on a fresh encoding instance, so it serves several threads at
// once. The encodings register their factories with SetEncodings; without
// them reads and writes fail.
#pragma once

#include "hbo_base_object.h"
#include "kr_stream.h"

namespace Flarewisp
{
	class CMessageStream;
	class CBaseObjectFile;

	namespace HBO
	{
		// What a read produces.
		struct SReadRawFile
		{
			enum EKind : u32 { Kind_None = 0, Kind_Text = 1, Kind_Binary = 2 };

			u32					m_Kind = Kind_None;
			u32					m_Version = 0;		// packed: major 29-31, minor 24-28, patch 18-23, build 0-17
			u32					m_Generator = 0;	// "BAKE" 0x454B4142, "EDIT" 0x54494445, 0 unknown
			u8					*m_Pool = nullptr;	// one block holding the objects read, when pooled
			u8					*m_PoolCursor = nullptr;
			u8					*m_PoolEnd = nullptr;
			u8					m_Pooled = 0;		// objects live in the pool (flag 0x40): the file keeps it
			TArray<PBaseObject>	m_Objects;

			SReadRawFile() = default;
			~SReadRawFile() = default;			// releases the objects; the pool is not freed here
			SReadRawFile(const SReadRawFile &) = delete;
			SReadRawFile	&operator=(const SReadRawFile &) = delete;

			// Kind and version to 0, objects released; generator and pool kept.
			void	Clear() { m_Kind = Kind_None; m_Version = 0; m_Objects.Clear(); }
			// Version and generator of a header: kept by the first header read.
			void	SetHeader(u32 version, u32 generator)
			{
				if ((m_Version & 0x3FFFFu) != 0)
					return;
				m_Version = version;
				m_Generator = generator;
			}
		};

		class IUpgrader
		{
		public:
			virtual ~IUpgrader() = default;
			virtual bool	Upgrade(CBaseObjectFile *file, CMessageStream &messages) = 0;
		};

		class ISerializer
		{
		public:
			struct SReadLocalContext
			{
				CString		m_Path;
			};

			explicit ISerializer(const char *name) : m_Name(name) {}
			virtual ~ISerializer() = default;

			virtual u32			Probe(CConstMemoryStream &stream) = 0;
			virtual u32			WriteScore(const CBaseObjectFile *file, CStringView path) = 0;
			virtual bool		ReadHeader(CConstMemoryStream &stream, bool &outBinary, u32 &outBinaryFormat, u32 &outVersion, u32 &outGenerator) = 0;
			virtual bool		ReadFile(SReadRawFile &out, const SReadLocalContext &local, CConstMemoryStream &stream, CMessageStream &messages) = 0;
			virtual bool		WriteFile(CStream &out, const CBaseObjectFile *file, CMessageStream &messages, bool writeAll) = 0;
			virtual bool		Startup() { return true; }
			virtual void		Shutdown() {}
			virtual IUpgrader	*Upgrader() { return nullptr; }

			const char			*Name() const { return m_Name; }
			// True when Startup/Shutdown are the default hooks (the module skips them).
			virtual bool		HasDefaultHooks() const { return false; }

		private:
			const char			*m_Name;
		};

		// One encoding of CSerializerQWBO, created for one call.
		class ISerializerQWBOImpl
		{
		public:
			virtual ~ISerializerQWBOImpl() = default;
			virtual u32		Probe(CConstMemoryStream &stream) = 0;
			virtual bool	ReadFile(SReadRawFile &out, const ISerializer::SReadLocalContext &local, CConstMemoryStream &stream, CMessageStream &messages) = 0;
			virtual bool	WriteFile(CStream &out, const CBaseObjectFile *file, CMessageStream &messages, bool writeAll) = 0;
			virtual bool	ReadObject(SReadRawFile &out, const ISerializer::SReadLocalContext &local, CConstMemoryStream &stream, CMessageStream &messages) = 0;
			virtual bool	WriteObject(CStream &out, const CBaseObject *object, CMessageStream &messages, bool writeAll) = 0;
			virtual bool	ReadHeader(CConstMemoryStream &stream, bool &outBinary, u32 &outBinaryFormat, u32 &outVersion, u32 &outGenerator) = 0;
		};

		class CSerializerQWBO : public ISerializer
		{
		public:
			typedef ISerializerQWBOImpl	*(*FCreateEncoding)();		// a new instance (Mem::New), or null
			static constexpr u8		kBinaryMagic[4] = { 0x11, 0x0B, 0x00, 0xCA };

			CSerializerQWBO() : ISerializer("QWBO") {}

			u32			Probe(CConstMemoryStream &stream) override;
			u32			WriteScore(const CBaseObjectFile *file, CStringView path) override { return 10; }
			bool		ReadHeader(CConstMemoryStream &stream, bool &outBinary, u32 &outBinaryFormat, u32 &outVersion, u32 &outGenerator) override;
			bool		ReadFile(SReadRawFile &out, const SReadLocalContext &local, CConstMemoryStream &stream, CMessageStream &messages) override;
			// Binary files are always written without defaults (write-all false).
			bool		WriteFile(CStream &out, const CBaseObjectFile *file, CMessageStream &messages, bool writeAll) override;
			bool		HasDefaultHooks() const override { return true; }

			// 1000 when the stream starts with 11 0B 00 and a format byte of the
			// binary encoding (202 or an old one it refuses), else 0 (position kept).
			static u32	ProbeBinary(CConstMemoryStream &stream);
			// 10 for every stream.
			static u32	ProbeText(CConstMemoryStream &stream) { return 10; }

			// Installed by the encodings' library code; null removes one.
			static void	SetEncodings(FCreateEncoding binary, FCreateEncoding text);

			// The process-wide instance, created on first use.
			static CSerializerQWBO	*Default();

		private:
			// The encoding for a read: binary when its probe wins, else text.
			static ISerializerQWBOImpl	*_Choose(CConstMemoryStream &stream);
		};

		TMemoryView<ISerializer* const>	Serializers();
		// First serializer whose name has the view's length and bytes; null list
		// entries are skipped, a nameless one matches only an empty view.
		ISerializer	*FindSerializer(CStringView name);
	}
}
