// The render storage buffer against the stand-in's RenderingDevice: sides,
// the texture's format, uploads, every refusal with its message, and the
// byte-array helpers of the batch drawers.
#include "qw_godot_env.h"

#include "core/qw_buffer.h"
#include "core/qw_failed_condition.h"

#include <gtest/gtest.h>

#include <cstring>

#include "standin/recorder.hpp"

using namespace Flarewisp;

namespace
{
	const std::string	kLabel = "|[Flarewisp] src/core/qw_buffer|";
	const std::string	kCannotResize = "resize" + kLabel + "Can't resize if buffer isn't init or is mapped!|";
	const std::string	kCannotMap = "map" + kLabel + "Shouldn't map if buffer is empty or already mapped!|";
	const std::string	kCannotUnmap = "unmap" + kLabel + "Can't unmap if not mapped before or mapped more than once!|";
	const std::string	kNoSrv = "get_srv" + kLabel + "Shouldn't use buffer SRV if it hasn't been init and resized!|";
	const std::string	kStillMapped = "destroy" + kLabel + "Destroying buffer while it is still mapped!|";

	using QwGodotTest::StandinRid;

	std::optional<standin::DeviceTexture>	DeviceTexture(const QWBuffer &buffer)
	{
		return standin::Recorder::device_texture(StandinRid(buffer.get_texture_rid()));
	}

	class BufferTest : public ::testing::Test
	{
	protected:
		// Before the fixture's buffer, whose byte array is Godot's.
		static void	SetUpTestSuite() { ASSERT_TRUE(QwGodotTest::EnterGodot()); }
		void	SetUp() override { QwGodotTest::TakeErrors(); }
		void	TearDown() override
		{
			m_Buffer.destroy();
			EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>());
		}

		QWBuffer	m_Buffer;
	};
}

TEST_F(BufferTest, SidesAreTheSmallestPowersOfTwoWhoseSquareHoldsTheWords)
{
	const struct
	{
		u32	m_Bytes;
		u32	m_Side;
	} rows[] =
	{
		{ 0, 0 }, { 1, 1 }, { 4, 1 }, { 5, 2 }, { 8, 2 }, { 16, 2 }, { 17, 4 }, { 20, 4 },
		{ 52, 4 },			// the atlas of 3 rectangles: 13 words, 64 bytes
		{ 64, 4 }, { 4096, 32 }, { 4100, 64 }, { 16u << 20, 2048 }, { (16u << 20) + 1, 4096 },
	};
	for (const auto &row : rows)
	{
		EXPECT_EQ(QWBuffer::side_for_bytes(row.m_Bytes), row.m_Side) << row.m_Bytes;
		// Every byte asked for fits, the last ones of sizes that are not
		// multiples of 4 included.
		EXPECT_GE(u64(row.m_Side) * row.m_Side * 4, row.m_Bytes) << row.m_Bytes;
	}
	m_Buffer.init();
	ASSERT_TRUE(m_Buffer.resize(52));
	EXPECT_EQ(m_Buffer.width(), 4u);
	EXPECT_EQ(m_Buffer.capacity(), 64u);
}

TEST_F(BufferTest, TexturesHaveTheFloatFormatAndAreReplacedOnlyWhenTheSideChanges)
{
	m_Buffer.init();
	// No words, no texture: the buffer stays unresized.
	EXPECT_TRUE(m_Buffer.resize(0));
	EXPECT_FALSE(m_Buffer.get_texture_rid().is_valid());
	EXPECT_TRUE(m_Buffer.get_srv().is_null());
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ kNoSrv });

	ASSERT_TRUE(m_Buffer.resize(16));
	const godot::RID	first = m_Buffer.get_texture_rid();
	const std::optional<standin::DeviceTexture>	texture = DeviceTexture(m_Buffer);
	ASSERT_TRUE(texture);
	EXPECT_EQ(texture->format, 99);
	EXPECT_EQ(texture->usage, 73);
	EXPECT_EQ(texture->width, 2);
	EXPECT_EQ(texture->height, 2);
	EXPECT_EQ(texture->depth, 1);
	EXPECT_EQ(texture->mipmaps, 1);
	const godot::Ref<godot::Texture2DRD>	srv = m_Buffer.get_srv();
	ASSERT_TRUE(srv.is_valid());
	EXPECT_EQ(srv->get_texture_rd_rid(), first);

	// 12 bytes need a side of 2 as well: the same texture.
	ASSERT_TRUE(m_Buffer.resize(12));
	EXPECT_EQ(m_Buffer.get_texture_rid(), first);
	EXPECT_FALSE(standin::Recorder::freed(StandinRid(first)));

	// Initialised again, the buffer's new format is 0 wide: the same size
	// makes a new texture and frees the old one.
	m_Buffer.init();
	ASSERT_TRUE(m_Buffer.resize(16));
	EXPECT_NE(m_Buffer.get_texture_rid(), first);
	EXPECT_TRUE(standin::Recorder::freed(StandinRid(first)));
	EXPECT_EQ(m_Buffer.get_srv()->get_texture_rd_rid(), m_Buffer.get_texture_rid());

	// Another side: another texture.
	const godot::RID	second = m_Buffer.get_texture_rid();
	ASSERT_TRUE(m_Buffer.resize(4100));
	EXPECT_EQ(DeviceTexture(m_Buffer)->width, 64);
	EXPECT_TRUE(standin::Recorder::freed(StandinRid(second)));

	m_Buffer.destroy();
	EXPECT_FALSE(m_Buffer.get_texture_rid().is_valid());
	EXPECT_TRUE(m_Buffer.get_srv().is_null());
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ kNoSrv });
}

TEST_F(BufferTest, UnmapUploadsTheWholeStagingOnce)
{
	m_Buffer.init();
	ASSERT_TRUE(m_Buffer.resize(52));
	for (int frame = 0; frame < 2; ++frame)
	{
		u8	*bytes = m_Buffer.map();
		ASSERT_NE(bytes, nullptr);
		EXPECT_EQ(m_Buffer.get_map_count(), 1);
		for (u32 i = 0; i < 16; ++i)
		{
			const float	value = float(frame * 100 + i);
			std::memcpy(bytes + i * 4, &value, 4);
		}
		ASSERT_TRUE(m_Buffer.unmap());
		EXPECT_EQ(m_Buffer.get_map_count(), 0);
		const std::optional<standin::DeviceTexture>	texture = DeviceTexture(m_Buffer);
		ASSERT_TRUE(texture);
		EXPECT_EQ(texture->updates, frame + 1);
		ASSERT_EQ(texture->data.size(), 64);
		for (u32 i = 0; i < 16; ++i)
		{
			float	value;
			std::memcpy(&value, texture->data.ptr() + i * 4, 4);
			EXPECT_EQ(value, float(frame * 100 + i));
		}
	}
}

TEST_F(BufferTest, RefusalsReportAndChangeNothing)
{
	// Never initialised.
	EXPECT_EQ(m_Buffer.map(), nullptr);
	EXPECT_FALSE(m_Buffer.resize(16));
	EXPECT_EQ(m_Buffer.get_map_count(), 0);
	EXPECT_EQ(QwGodotTest::TakeErrors(), (std::vector<std::string>{ kCannotMap, kCannotResize }));

	// Initialised but empty.
	m_Buffer.init();
	EXPECT_EQ(m_Buffer.map(), nullptr);
	EXPECT_EQ(m_Buffer.get_map_count(), 0);
	EXPECT_EQ(m_Buffer.get_staging().size(), 0);
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ kCannotMap });

	// Unmapped: nothing to end, nothing uploaded.
	ASSERT_TRUE(m_Buffer.resize(16));
	EXPECT_FALSE(m_Buffer.unmap());
	EXPECT_EQ(m_Buffer.get_map_count(), 0);
	EXPECT_EQ(DeviceTexture(m_Buffer)->updates, 0);
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ kCannotUnmap });

	// Mapped: a second map and a resize are refused, the first map's bytes stay.
	u8	*bytes = m_Buffer.map();
	ASSERT_NE(bytes, nullptr);
	bytes[0] = 42;
	EXPECT_EQ(m_Buffer.map(), nullptr);
	EXPECT_EQ(m_Buffer.get_map_count(), 1);
	EXPECT_FALSE(m_Buffer.resize(4096));
	EXPECT_EQ(m_Buffer.width(), 2u);
	EXPECT_EQ(m_Buffer.get_staging()[0], 42);
	EXPECT_EQ(QwGodotTest::TakeErrors(), (std::vector<std::string>{ kCannotMap, kCannotResize }));
	ASSERT_TRUE(m_Buffer.unmap());
	EXPECT_EQ(DeviceTexture(m_Buffer)->data[0], 42);

	// Destroyed while mapped: reported, the texture freed all the same, and
	// the unmap that follows has nothing to upload to.
	ASSERT_NE(m_Buffer.map(), nullptr);
	const godot::RID	texture = m_Buffer.get_texture_rid();
	m_Buffer.destroy();
	EXPECT_TRUE(standin::Recorder::freed(StandinRid(texture)));
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ kStillMapped });
	EXPECT_FALSE(m_Buffer.unmap());
	EXPECT_EQ(m_Buffer.get_map_count(), 0);
}

TEST_F(BufferTest, FailedConditionsPrintTheirMessageCutTo255Bytes)
{
	EXPECT_TRUE(report_failed_condition("f", "[Flarewisp] src/x", 7, true, "never %s", "shown"));
	EXPECT_TRUE(QwGodotTest::TakeErrors().empty());
	EXPECT_FALSE(report_failed_condition("f", "[Flarewisp] src/x", 7, false, "%d apples", 12));
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ "f|[Flarewisp] src/x|12 apples|" });
	const std::string	longText(400, 'a');
	EXPECT_FALSE(report_failed_condition("g", "[Flarewisp] src/x", 8, false, "%s", longText.c_str()));
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ "g|[Flarewisp] src/x|" + std::string(255, 'a') + "|" });
}

TEST_F(BufferTest, ByteArrayTailsAndFloatTriplesStayInsideTheArray)
{
	godot::PackedByteArray	array;
	array.resize(16);
	const float	values[4] = { 1.5f, -2.0f, 3.25f, 7.0f };
	std::memcpy(array.ptrw(), values, 16);

	const godot::Vector3	first = byte_array_decode_float3(array, 0);
	EXPECT_EQ(first, godot::Vector3(1.5f, -2.0f, 3.25f));
	EXPECT_EQ(byte_array_decode_float3(array, 4), godot::Vector3(-2.0f, 3.25f, 7.0f));
	// A triple that does not fit is refused, not read past the end.
	for (s64 offset : { s64(5), s64(16), s64(40), s64(-4) })
	{
		EXPECT_EQ(byte_array_decode_float3(array, offset), godot::Vector3()) << offset;
		const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
		ASSERT_EQ(errors.size(), 1u) << offset;
		EXPECT_TRUE(errors[0].starts_with("byte_array_decode_float3" + kLabel)) << errors[0];
	}

	const struct
	{
		s64	m_Offset;
		u32	m_Kept;
	} tails[] = { { 16, 16 }, { 40, 16 }, { 10, 10 }, { 0, 0 }, { -3, 0 } };
	for (const auto &row : tails)
	{
		godot::PackedByteArray	copy;
		copy.resize(16);
		std::memset(copy.ptrw(), 0xAB, 16);
		byte_array_zero_tail(copy, row.m_Offset);
		ASSERT_EQ(copy.size(), 16);
		for (u32 i = 0; i < 16; ++i)
			EXPECT_EQ(copy[i], i < row.m_Kept ? 0xAB : 0) << row.m_Offset << " byte " << i;
	}
	EXPECT_TRUE(QwGodotTest::TakeErrors().empty());
}
