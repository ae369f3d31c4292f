/*
 * Converts text to pinyin by way of code page 936 codes. CharacterCodes maps each character to one
 * code, caching the codes of basic-plane characters for the rest of the run. HanZiToPinYin walks
 * the text and those codes together. It copies characters with codes 1 to 159 unchanged, and gives
 * a code in the lookup range the syllable of the nearest dictionary row at or below it. The
 * override table may then replace that piece and rewrite the syllable just written. The dictionary
 * is built lazily from PinYinFirstCodeTable, and override rows are reached through an index sorted
 * by code.
 */
#include "records/fanyipingying.h"

#include "platform/ansi.h"

#include <algorithm>
#include <atomic>

namespace FanYiPingYingModule {
namespace {

// A double-byte code page 936 code (written as its four hex digits) read as a signed 16-bit number.
constexpr std::int16_t dbcs(int hex)
{
    // Subtracting 65536 maps 0x8000 through 0xFFFF onto -32768 through -1 and keeps their order:
    // 0x8000 gives -32768 and 0xFFFF gives -1. The tables store these signed values, and this
    // file's comparisons use them.
    return std::int16_t(hex - 65536);
}

} // namespace

// Each row pairs a syllable, written with a trailing space, with the first code it covers. A code
// takes the syllable of the last row whose code is not above it. lastAtOrBelow binary-searches the
// rows in the order they are added here, so the rows must stay in rising code order. The signed
// conversion keeps that order as long as the hex values rise.
const std::array<FirstCodeRow, 396> PinYinFirstCodeTable = {{
    // A
    {u"A ", dbcs(0xB0A1)}, {u"Ai ", dbcs(0xB0A3)}, {u"An ", dbcs(0xB0B0)}, {u"Ang ", dbcs(0xB0B9)},
    {u"Ao ", dbcs(0xB0BC)},
    // B
    {u"Ba ", dbcs(0xB0C5)}, {u"Bai ", dbcs(0xB0D7)}, {u"Ban ", dbcs(0xB0DF)}, {u"Bang ", dbcs(0xB0EE)},
    {u"Bao ", dbcs(0xB0FA)}, {u"Bei ", dbcs(0xB1AD)}, {u"Ben ", dbcs(0xB1BC)}, {u"Beng ", dbcs(0xB1C0)},
    {u"Bi ", dbcs(0xB1C6)}, {u"Bian ", dbcs(0xB1DE)}, {u"Biao ", dbcs(0xB1EA)}, {u"Bie ", dbcs(0xB1EE)},
    {u"Bin ", dbcs(0xB1F2)}, {u"Bing ", dbcs(0xB1F8)}, {u"Bo ", dbcs(0xB2A3)}, {u"Bu ", dbcs(0xB2B8)},
    // C
    {u"Ca ", dbcs(0xB2C1)}, {u"Cai ", dbcs(0xB2C2)}, {u"Can ", dbcs(0xB2CD)}, {u"Cang ", dbcs(0xB2D4)},
    {u"Cao ", dbcs(0xB2D9)}, {u"Ce ", dbcs(0xB2DE)}, {u"Ceng ", dbcs(0xB2E3)}, {u"Cha ", dbcs(0xB2E5)},
    {u"Chai ", dbcs(0xB2F0)}, {u"Chan ", dbcs(0xB2F3)}, {u"Chang ", dbcs(0xB2FD)}, {u"Chao ", dbcs(0xB3AC)},
    {u"Che ", dbcs(0xB3B5)}, {u"Chen ", dbcs(0xB3BB)}, {u"Cheng ", dbcs(0xB3C5)}, {u"Chi ", dbcs(0xB3D4)},
    {u"Chong ", dbcs(0xB3E4)}, {u"Chou ", dbcs(0xB3E9)}, {u"Chu ", dbcs(0xB3F5)}, {u"Chuai ", dbcs(0xB4A7)},
    {u"Chuan ", dbcs(0xB4A8)}, {u"Chuang ", dbcs(0xB4AF)}, {u"Chui ", dbcs(0xB4B5)}, {u"Chun ", dbcs(0xB4BA)},
    {u"Chuo ", dbcs(0xB4C1)}, {u"Ci ", dbcs(0xB4C3)}, {u"Cong ", dbcs(0xB4CF)}, {u"Cou ", dbcs(0xB4D5)},
    {u"Cu ", dbcs(0xB4D6)}, {u"Cuan ", dbcs(0xB4DA)}, {u"Cui ", dbcs(0xB4DD)}, {u"Cun ", dbcs(0xB4E5)},
    {u"Cuo ", dbcs(0xB4E8)},
    // D
    {u"Da ", dbcs(0xB4EE)}, {u"Dai ", dbcs(0xB4F4)}, {u"Dan ", dbcs(0xB5A2)}, {u"Dang ", dbcs(0xB5B1)},
    {u"Dao ", dbcs(0xB5B6)}, {u"De ", dbcs(0xB5C2)}, {u"Deng ", dbcs(0xB5C5)}, {u"Di ", dbcs(0xB5CC)},
    {u"Dian ", dbcs(0xB5DF)}, {u"Diao ", dbcs(0xB5EF)}, {u"Die ", dbcs(0xB5F8)}, {u"Ding ", dbcs(0xB6A1)},
    {u"Diu ", dbcs(0xB6AA)}, {u"Dong ", dbcs(0xB6AB)}, {u"Dou ", dbcs(0xB6B5)}, {u"Du ", dbcs(0xB6BC)},
    {u"Duan ", dbcs(0xB6CB)}, {u"Dui ", dbcs(0xB6D1)}, {u"Dun ", dbcs(0xB6D5)}, {u"Duo ", dbcs(0xB6DE)},
    // E
    {u"E ", dbcs(0xB6EA)}, {u"En ", dbcs(0xB6F7)}, {u"Er ", dbcs(0xB6F8)},
    // F
    {u"Fa ", dbcs(0xB7A2)}, {u"Fan ", dbcs(0xB7AA)}, {u"Fang ", dbcs(0xB7BB)}, {u"Fei ", dbcs(0xB7C6)},
    {u"Fen ", dbcs(0xB7D2)}, {u"Feng ", dbcs(0xB7E1)}, {u"Fo ", dbcs(0xB7F0)}, {u"Fou ", dbcs(0xB7F1)},
    {u"Fu ", dbcs(0xB7F2)},
    // G
    {u"Ga ", dbcs(0xB8C1)}, {u"Gai ", dbcs(0xB8C3)}, {u"Gan ", dbcs(0xB8C9)}, {u"Gang ", dbcs(0xB8D4)},
    {u"Gao ", dbcs(0xB8DD)}, {u"Ge ", dbcs(0xB8E7)}, {u"Gei ", dbcs(0xB8F8)}, {u"Gen ", dbcs(0xB8F9)},
    {u"Geng ", dbcs(0xB8FB)}, {u"Gong ", dbcs(0xB9A4)}, {u"Gou ", dbcs(0xB9B3)}, {u"Gu ", dbcs(0xB9BC)},
    {u"Gua ", dbcs(0xB9CE)}, {u"Guai ", dbcs(0xB9D4)}, {u"Guan ", dbcs(0xB9D7)}, {u"Guang ", dbcs(0xB9E2)},
    {u"Gui ", dbcs(0xB9E5)}, {u"Gun ", dbcs(0xB9F5)}, {u"Guo ", dbcs(0xB9F8)},
    // H
    {u"Ha ", dbcs(0xB9FE)}, {u"Hai ", dbcs(0xBAA1)}, {u"Han ", dbcs(0xBAA8)}, {u"Hang ", dbcs(0xBABB)},
    {u"Hao ", dbcs(0xBABE)}, {u"He ", dbcs(0xBAC7)}, {u"Hei ", dbcs(0xBAD9)}, {u"Hen ", dbcs(0xBADB)},
    {u"Heng ", dbcs(0xBADF)}, {u"Hong ", dbcs(0xBAE4)}, {u"Hou ", dbcs(0xBAED)}, {u"Hu ", dbcs(0xBAF4)},
    {u"Hua ", dbcs(0xBBA8)}, {u"Huai ", dbcs(0xBBB1)}, {u"Huan ", dbcs(0xBBB6)}, {u"Huang ", dbcs(0xBBC4)},
    {u"Hui ", dbcs(0xBBD2)}, {u"Hun ", dbcs(0xBBE7)}, {u"Huo ", dbcs(0xBBED)},
    // J
    {u"Ji ", dbcs(0xBBF7)}, {u"Jia ", dbcs(0xBCCE)}, {u"Jian ", dbcs(0xBCDF)}, {u"Jiang ", dbcs(0xBDA9)},
    {u"Jiao ", dbcs(0xBDB6)}, {u"Jie ", dbcs(0xBDD2)}, {u"Jin ", dbcs(0xBDED)}, {u"Jing ", dbcs(0xBEA3)},
    {u"Jiong ", dbcs(0xBEBC)}, {u"Jiu ", dbcs(0xBEBE)}, {u"Ju ", dbcs(0xBECF)}, {u"Juan ", dbcs(0xBEE8)},
    {u"Jue ", dbcs(0xBEEF)}, {u"Jun ", dbcs(0xBEF9)},
    // K
    {u"Ka ", dbcs(0xBFA6)}, {u"Kai ", dbcs(0xBFAA)}, {u"Kan ", dbcs(0xBFAF)}, {u"Kang ", dbcs(0xBFB5)},
    {u"Kao ", dbcs(0xBFBC)}, {u"Ke ", dbcs(0xBFC0)}, {u"Ken ", dbcs(0xBFCF)}, {u"Keng ", dbcs(0xBFD3)},
    {u"Kong ", dbcs(0xBFD5)}, {u"Kou ", dbcs(0xBFD9)}, {u"Ku ", dbcs(0xBFDD)}, {u"Kua ", dbcs(0xBFE4)},
    {u"Kuai ", dbcs(0xBFE9)}, {u"Kuan ", dbcs(0xBFED)}, {u"Kuang ", dbcs(0xBFEF)}, {u"Kui ", dbcs(0xBFF7)},
    {u"Kun ", dbcs(0xC0A4)}, {u"Kuo ", dbcs(0xC0A8)},
    // L
    {u"La ", dbcs(0xC0AC)}, {u"Lai ", dbcs(0xC0B3)}, {u"Lan ", dbcs(0xC0B6)}, {u"Lang ", dbcs(0xC0C5)},
    {u"Lao ", dbcs(0xC0CC)}, {u"Le ", dbcs(0xC0D5)}, {u"Lei ", dbcs(0xC0D7)}, {u"Leng ", dbcs(0xC0E2)},
    {u"Li ", dbcs(0xC0E5)}, {u"Lia ", dbcs(0xC1A9)}, {u"Lian ", dbcs(0xC1AA)}, {u"Liang ", dbcs(0xC1B8)},
    {u"Liao ", dbcs(0xC1C3)}, {u"Lie ", dbcs(0xC1D0)}, {u"Lin ", dbcs(0xC1D5)}, {u"Ling ", dbcs(0xC1E1)},
    {u"Liu ", dbcs(0xC1EF)}, {u"Long ", dbcs(0xC1FA)}, {u"Lou ", dbcs(0xC2A5)}, {u"Lu ", dbcs(0xC2AB)},
    {u"Lv ", dbcs(0xC2BF)}, {u"Luan ", dbcs(0xC2CD)}, {u"Lue ", dbcs(0xC2D3)}, {u"Lun ", dbcs(0xC2D5)},
    {u"Luo ", dbcs(0xC2DC)},
    // M
    {u"Ma ", dbcs(0xC2E8)}, {u"Mai ", dbcs(0xC2F1)}, {u"Man ", dbcs(0xC2F7)}, {u"Mang ", dbcs(0xC3A2)},
    {u"Mao ", dbcs(0xC3A8)}, {u"Me ", dbcs(0xC3B4)}, {u"Mei ", dbcs(0xC3B5)}, {u"Men ", dbcs(0xC3C5)},
    {u"Meng ", dbcs(0xC3C8)}, {u"Mi ", dbcs(0xC3D0)}, {u"Mian ", dbcs(0xC3DE)}, {u"Miao ", dbcs(0xC3E7)},
    {u"Mie ", dbcs(0xC3EF)}, {u"Min ", dbcs(0xC3F1)}, {u"Ming ", dbcs(0xC3F7)}, {u"Miu ", dbcs(0xC3FD)},
    {u"Mo ", dbcs(0xC3FE)}, {u"Mou ", dbcs(0xC4B1)}, {u"Mu ", dbcs(0xC4B4)},
    // N
    {u"Na ", dbcs(0xC4C3)}, {u"Nai ", dbcs(0xC4CA)}, {u"Nan ", dbcs(0xC4CF)}, {u"Nang ", dbcs(0xC4D2)},
    {u"Nao ", dbcs(0xC4D3)}, {u"Ne ", dbcs(0xC4D8)}, {u"Nei ", dbcs(0xC4D9)}, {u"Nen ", dbcs(0xC4DB)},
    {u"Neng ", dbcs(0xC4DC)}, {u"Ni ", dbcs(0xC4DD)}, {u"Nian ", dbcs(0xC4E8)}, {u"Niang ", dbcs(0xC4EF)},
    {u"Niao ", dbcs(0xC4F1)}, {u"Nie ", dbcs(0xC4F3)}, {u"Nin ", dbcs(0xC4FA)}, {u"Ning ", dbcs(0xC4FB)},
    {u"Niu ", dbcs(0xC5A3)}, {u"Nong ", dbcs(0xC5A7)}, {u"Nu ", dbcs(0xC5AB)}, {u"Nv ", dbcs(0xC5AE)},
    {u"Nuan ", dbcs(0xC5AF)}, {u"Nue ", dbcs(0xC5B0)}, {u"Nuo ", dbcs(0xC5B2)},
    // O
    {u"O ", dbcs(0xC5B6)}, {u"Ou ", dbcs(0xC5B7)},
    // P
    {u"Pa ", dbcs(0xC5BE)}, {u"Pai ", dbcs(0xC5C4)}, {u"Pan ", dbcs(0xC5CA)}, {u"Pang ", dbcs(0xC5D2)},
    {u"Pao ", dbcs(0xC5D7)}, {u"Pei ", dbcs(0xC5DE)}, {u"Pen ", dbcs(0xC5E7)}, {u"Peng ", dbcs(0xC5E9)},
    {u"Pi ", dbcs(0xC5F7)}, {u"Pian ", dbcs(0xC6AA)}, {u"Piao ", dbcs(0xC6AE)}, {u"Pie ", dbcs(0xC6B2)},
    {u"Pin ", dbcs(0xC6B4)}, {u"Ping ", dbcs(0xC6B9)}, {u"Po ", dbcs(0xC6C2)}, {u"Pu ", dbcs(0xC6CB)},
    // Q
    {u"Qi ", dbcs(0xC6DA)}, {u"Qia ", dbcs(0xC6FE)}, {u"Qian ", dbcs(0xC7A3)}, {u"Qiang ", dbcs(0xC7B9)},
    {u"Qiao ", dbcs(0xC7C1)}, {u"Qie ", dbcs(0xC7D0)}, {u"Qin ", dbcs(0xC7D5)}, {u"Qing ", dbcs(0xC7E0)},
    {u"Qiong ", dbcs(0xC7ED)}, {u"Qiu ", dbcs(0xC7EF)}, {u"Qu ", dbcs(0xC7F7)}, {u"Quan ", dbcs(0xC8A6)},
    {u"Que ", dbcs(0xC8B1)}, {u"Qun ", dbcs(0xC8B9)},
    // R
    {u"Ran ", dbcs(0xC8BB)}, {u"Rang ", dbcs(0xC8BF)}, {u"Rao ", dbcs(0xC8C4)}, {u"Re ", dbcs(0xC8C7)},
    {u"Ren ", dbcs(0xC8C9)}, {u"Reng ", dbcs(0xC8D3)}, {u"Ri ", dbcs(0xC8D5)}, {u"Rong ", dbcs(0xC8D6)},
    {u"Rou ", dbcs(0xC8E0)}, {u"Ru ", dbcs(0xC8E3)}, {u"Ruan ", dbcs(0xC8ED)}, {u"Rui ", dbcs(0xC8EF)},
    {u"Run ", dbcs(0xC8F2)}, {u"Ruo ", dbcs(0xC8F4)},
    // S
    {u"Sa ", dbcs(0xC8F6)}, {u"Sai ", dbcs(0xC8F9)}, {u"San ", dbcs(0xC8FD)}, {u"Sang ", dbcs(0xC9A3)},
    {u"Sao ", dbcs(0xC9A6)}, {u"Se ", dbcs(0xC9AA)}, {u"Sen ", dbcs(0xC9AD)}, {u"Seng ", dbcs(0xC9AE)},
    {u"Sha ", dbcs(0xC9AF)}, {u"Shai ", dbcs(0xC9B8)}, {u"Shan ", dbcs(0xC9BA)}, {u"Shang ", dbcs(0xC9CA)},
    {u"Shao ", dbcs(0xC9D2)}, {u"She ", dbcs(0xC9DD)}, {u"Shen ", dbcs(0xC9E9)}, {u"Sheng ", dbcs(0xC9F9)},
    {u"Shi ", dbcs(0xCAA6)}, {u"Shou ", dbcs(0xCAD5)}, {u"Shu ", dbcs(0xCADF)}, {u"Shua ", dbcs(0xCBA2)},
    {u"Shuai ", dbcs(0xCBA4)}, {u"Shuan ", dbcs(0xCBA8)}, {u"Shuang ", dbcs(0xCBAA)}, {u"Shui ", dbcs(0xCBAD)},
    {u"Shun ", dbcs(0xCBB1)}, {u"Shuo ", dbcs(0xCBB5)}, {u"Si ", dbcs(0xCBB9)}, {u"Song ", dbcs(0xCBC9)},
    {u"Sou ", dbcs(0xCBD1)}, {u"Su ", dbcs(0xCBD4)}, {u"Suan ", dbcs(0xCBE1)}, {u"Sui ", dbcs(0xCBE4)},
    {u"Sun ", dbcs(0xCBEF)}, {u"Suo ", dbcs(0xCBF2)},
    // T
    {u"Ta ", dbcs(0xCBFA)}, {u"Tai ", dbcs(0xCCA5)}, {u"Tan ", dbcs(0xCCAE)}, {u"Tang ", dbcs(0xCCC0)},
    {u"Tao ", dbcs(0xCCCD)}, {u"Te ", dbcs(0xCCD8)}, {u"Teng ", dbcs(0xCCD9)}, {u"Ti ", dbcs(0xCCDD)},
    {u"Tian ", dbcs(0xCCEC)}, {u"Tiao ", dbcs(0xCCF4)}, {u"Tie ", dbcs(0xCCF9)}, {u"Ting ", dbcs(0xCCFC)},
    {u"Tong ", dbcs(0xCDA8)}, {u"Tou ", dbcs(0xCDB5)}, {u"Tu ", dbcs(0xCDB9)}, {u"Tuan ", dbcs(0xCDC4)},
    {u"Tui ", dbcs(0xCDC6)}, {u"Tun ", dbcs(0xCDCC)}, {u"Tuo ", dbcs(0xCDCF)},
    // W
    {u"Wa ", dbcs(0xCDDA)}, {u"Wai ", dbcs(0xCDE1)}, {u"Wan ", dbcs(0xCDE3)}, {u"Wang ", dbcs(0xCDF4)},
    {u"Wei ", dbcs(0xCDFE)}, {u"Wen ", dbcs(0xCEC1)}, {u"Weng ", dbcs(0xCECB)}, {u"Wo ", dbcs(0xCECE)},
    {u"Wu ", dbcs(0xCED7)},
    // X
    {u"Xi ", dbcs(0xCEF4)}, {u"Xia ", dbcs(0xCFB9)}, {u"Xian ", dbcs(0xCFC6)}, {u"Xiang ", dbcs(0xCFE0)},
    {u"Xiao ", dbcs(0xCFF4)}, {u"Xie ", dbcs(0xD0A8)}, {u"Xin ", dbcs(0xD0BD)}, {u"Xing ", dbcs(0xD0C7)},
    {u"Xiong ", dbcs(0xD0D6)}, {u"Xiu ", dbcs(0xD0DD)}, {u"Xu ", dbcs(0xD0E6)}, {u"Xuan ", dbcs(0xD0F9)},
    {u"Xue ", dbcs(0xD1A5)}, {u"Xun ", dbcs(0xD1AB)},
    // Y
    {u"Ya ", dbcs(0xD1B9)}, {u"Yan ", dbcs(0xD1C9)}, {u"Yang ", dbcs(0xD1EA)}, {u"Yao ", dbcs(0xD1FB)},
    {u"Ye ", dbcs(0xD2AC)}, {u"Yi ", dbcs(0xD2BB)}, {u"Yin ", dbcs(0xD2F0)}, {u"Ying ", dbcs(0xD3A2)},
    {u"Yo ", dbcs(0xD3B4)}, {u"Yong ", dbcs(0xD3B5)}, {u"You ", dbcs(0xD3C4)}, {u"Yu ", dbcs(0xD3D9)},
    {u"Yuan ", dbcs(0xD4A7)}, {u"Yue ", dbcs(0xD4BB)}, {u"Yun ", dbcs(0xD4C5)},
    // Z
    {u"Za ", dbcs(0xD4D1)}, {u"Zai ", dbcs(0xD4D4)}, {u"Zan ", dbcs(0xD4DB)}, {u"Zang ", dbcs(0xD4DF)},
    {u"Zao ", dbcs(0xD4E2)}, {u"Ze ", dbcs(0xD4F0)}, {u"Zei ", dbcs(0xD4F4)}, {u"Zen ", dbcs(0xD4F5)},
    {u"Zeng ", dbcs(0xD4F6)}, {u"Zha ", dbcs(0xD4FA)}, {u"Zhai ", dbcs(0xD5AA)}, {u"Zhan ", dbcs(0xD5B0)},
    {u"Zhang ", dbcs(0xD5C1)}, {u"Zhao ", dbcs(0xD5D0)}, {u"Zhe ", dbcs(0xD5DA)}, {u"Zhen ", dbcs(0xD5E4)},
    {u"Zheng ", dbcs(0xD5F4)}, {u"Zhi ", dbcs(0xD6A5)}, {u"Zhong ", dbcs(0xD6D0)}, {u"Zhou ", dbcs(0xD6DB)},
    {u"Zhu ", dbcs(0xD6E9)}, {u"Zhua ", dbcs(0xD7A5)}, {u"Zhuai ", dbcs(0xD7A7)}, {u"Zhuan ", dbcs(0xD7A8)},
    {u"Zhuang ", dbcs(0xD7AE)}, {u"Zhui ", dbcs(0xD7B5)}, {u"Zhun ", dbcs(0xD7BB)}, {u"Zhuo ", dbcs(0xD7BD)},
    {u"Zi ", dbcs(0xD7C8)}, {u"Zong ", dbcs(0xD7D7)}, {u"Zou ", dbcs(0xD7DE)}, {u"Zu ", dbcs(0xD7E2)},
    {u"Zuan ", dbcs(0xD7EA)}, {u"Zui ", dbcs(0xD7EC)}, {u"Zun ", dbcs(0xD7F0)}, {u"Zuo ", dbcs(0xD7F2)},
}};

// These corrections are checked after the first-code lookup. Each row holds a character beside its
// code, the code itself, the text that replaces the piece, and a rule for the text already
// written. Only code, result and rule are read in this file. An empty result drops the character
// from the output. Rows need not be sorted. A repeated code is allowed, because every matching row
// is applied in table order.
const std::array<OverrideRow, 227> PinYinOverrideTable = {{
    // 1-10
    {u"焗", dbcs(0x9F68), u"Ju ", ContextRule::None},
    {u"脷", dbcs(0xC39A), u"Li ", ContextRule::None},
    {u"炖", dbcs(0xECC0), u"Dun ", ContextRule::None},
    {u"攸", dbcs(0xD8FC), u"You ", ContextRule::None},
    {u"煲", dbcs(0xECD2), u"Bao ", ContextRule::None},
    {u"焖", dbcs(0xECCB), u"Men ", ContextRule::None},
    {u"蓠", dbcs(0xDDF1), u"Li ", ContextRule::None},
    {u"蒿", dbcs(0xDDEF), u"Hao ", ContextRule::None},
    {u"鳝", dbcs(0xF7AD), u"Shan ", ContextRule::None},
    {u"仔", dbcs(0xD7D0), u"Zai ", ContextRule::None},
    // 11-20
    {u"鳅", dbcs(0xF6FA), u"Qiu ", ContextRule::None},
    {u"鱿", dbcs(0xF6CF), u"You ", ContextRule::None},
    {u"荞", dbcs(0xDCF1), u"Qiao ", ContextRule::None},
    {u"莴", dbcs(0xDDAB), u"Wo ", ContextRule::None},
    {u"芙", dbcs(0xDCBD), u"Fu ", ContextRule::None},
    {u"茯", dbcs(0xDCF2), u"Fu ", ContextRule::None},
    {u"枸", dbcs(0xE8DB), u"Gou ", ContextRule::None},
    {u"杞", dbcs(0xE8BD), u"Qi ", ContextRule::None},
    {u"炆", dbcs(0x9EC9), u"Wen ", ContextRule::None},
    {u"豉", dbcs(0xF4F9), u"Chi ", ContextRule::None},
    // 21-30
    {u"鲈", dbcs(0xF6D4), u"Lu ", ContextRule::None},
    {u"榄", dbcs(0xE9AD), u"Lan ", ContextRule::None},
    {u"鳕", dbcs(0xF7A8), u"Xue ", ContextRule::None},
    {u"鳗", dbcs(0xF7A9), u"Man ", ContextRule::None},
    {u"鲔", dbcs(0xF6DB), u"Wei ", ContextRule::None},
    {u"蜊", dbcs(0xF2DB), u"Li ", ContextRule::None},
    {u"律", dbcs(0xC2C9), u"Lu ", ContextRule::None},
    {u"妃", dbcs(0xE5FA), u"Fei ", ContextRule::None},
    {u"藜", dbcs(0xDEBC), u"Li ", ContextRule::None},
    {u"蛳", dbcs(0xF2CF), u"Si ", ContextRule::None},
    // 31-40
    {u"鮰", dbcs(0xF574), u"Hui ", ContextRule::None},
    {u"翡", dbcs(0xF4E4), u"Fei ", ContextRule::None},
    {u"鲩", dbcs(0xF6E9), u"Huan ", ContextRule::None},
    {u"蕨", dbcs(0xDEA7), u"Jie ", ContextRule::None},
    {u"枇", dbcs(0xE8C1), u"Pi ", ContextRule::None},
    {u"杷", dbcs(0xE8CB), u"Ba ", ContextRule::None},
    {u"蚝", dbcs(0xF2BA), u"Hao ", ContextRule::None},
    {u"煸", dbcs(0xECD4), u"Bian ", ContextRule::None},
    {u"噜", dbcs(0xE0E0), u"Lu ", ContextRule::None},
    {u"柚", dbcs(0xE8D6), u"You ", ContextRule::None},
    // 41-50
    {u"饪", dbcs(0xE2BF), u"Ren ", ContextRule::None},
    {u"鲫", dbcs(0xF6EA), u"Ji ", ContextRule::None},
    {u"腩", dbcs(0xEBEE), u"Nan ", ContextRule::None},
    {u"蚬", dbcs(0xF2B9), u"Xian ", ContextRule::None},
    {u"肴", dbcs(0xEBC8), u"Yao ", ContextRule::None},
    {u"鲮", dbcs(0xF6EC), u"Ling ", ContextRule::None},
    {u"鹌", dbcs(0xF0C6), u"An ", ContextRule::None},
    {u"鹑", dbcs(0xF0C8), u"Chun ", ContextRule::None},
    {u"橘", dbcs(0xE9D9), u"Ju ", ContextRule::None},
    {u"莓", dbcs(0xDDAE), u"Mei ", ContextRule::None},
    // 51-60
    {u"茉", dbcs(0xDCD4), u"Mo ", ContextRule::None},
    {u"淇", dbcs(0xE4BF), u"Qi ", ContextRule::None},
    {u"怡", dbcs(0xE2F9), u"Yi ", ContextRule::None},
    {u"蜇", dbcs(0xF2D8), u"Zhe ", ContextRule::None},
    {u"麸", dbcs(0xF4EF), u"Fu ", ContextRule::None},
    {u"螃", dbcs(0xF3A6), u"Pang ", ContextRule::None},
    {u"腌", dbcs(0xEBE7), u"Yan ", ContextRule::None},
    {u"笃", dbcs(0xF3C6), u"Du ", ContextRule::None},
    {u"臊", dbcs(0xEBFD), u"Sao ", ContextRule::None},
    {u"煨", dbcs(0xECD0), u"Wei ", ContextRule::None},
    // 61-70
    {u"禧", dbcs(0xECFB), u"Xi ", ContextRule::None},
    {u"隍", dbcs(0xDAF2), u"Huang ", ContextRule::None},
    {u"琥", dbcs(0xE7FA), u"Hu ", ContextRule::None},
    {u"珀", dbcs(0xE7EA), u"Po ", ContextRule::None},
    {u"靓", dbcs(0xF6A6), u"Lian ", ContextRule::None},
    {u"楂", dbcs(0xE9AB), u"Zha ", ContextRule::None},
    {u"溏", dbcs(0xE4E7), u"Tang ", ContextRule::None},
    {u"芸", dbcs(0xDCBF), u"Yun ", ContextRule::None},
    {u"斛", dbcs(0xF5FA), u"Hu ", ContextRule::None},
    {u"鳘", dbcs(0xF7AA), u"Min ", ContextRule::None},
    // 71-80
    {u"鳊", dbcs(0xF6FD), u"Bian ", ContextRule::None},
    {u"麒", dbcs(0xF7E8), u"Qi ", ContextRule::None},
    {u"麟", dbcs(0xF7EB), u"Lin ", ContextRule::None},
    {u"蛎", dbcs(0xF2C3), u"Li ", ContextRule::None},
    {u"啫", dbcs(0x86A8), u"Ze ", ContextRule::None},
    {u"锔", dbcs(0xEFB8), u"Ju ", ContextRule::None},
    {u"铒", dbcs(0xEEEF), u"Er ", ContextRule::None},
    {u"鳄", dbcs(0xF6F9), u"E ", ContextRule::None},
    {u"圳", dbcs(0xDBDA), u"Zhen ", ContextRule::None},
    {u"璜", dbcs(0xE8AB), u"Huang ", ContextRule::None},
    // 81-90
    {u"浏", dbcs(0xE4AF), u"Liu ", ContextRule::None},
    {u"豚", dbcs(0xEBE0), u"Tun ", ContextRule::None},
    {u"茗", dbcs(0xDCF8), u"Ming ", ContextRule::None},
    {u"瀛", dbcs(0xE5AD), u"Ying ", ContextRule::None},
    {u"鲨", dbcs(0xF6E8), u"Sha ", ContextRule::None},
    {u"泸", dbcs(0xE3F2), u"Lu ", ContextRule::None},
    {u"炝", dbcs(0xECC1), u"Qiang ", ContextRule::None},
    {u"蚧", dbcs(0xF2BB), u"Jie ", ContextRule::None},
    {u"蟮", dbcs(0xF3B5), u"Shan ", ContextRule::None},
    {u"渾", dbcs(0x9C86), u"Hun ", ContextRule::None},
    // 91-100
    {u"黛", dbcs(0xF7EC), u"Dai ", ContextRule::None},
    {u"鲅", dbcs(0xF6D1), u"Bo ", ContextRule::None},
    {u"胗", dbcs(0xEBD3), u"Zhen ", ContextRule::None},
    {u"烚", dbcs(0x9EFE), u"Xia ", ContextRule::None},
    {u"鲢", dbcs(0xF6E3), u"Lian ", ContextRule::None},
    {u"鳔", dbcs(0xF7A7), u"Biao ", ContextRule::None},
    {u"馄", dbcs(0xE2C6), u"Hun ", ContextRule::None},
    {u"饨", dbcs(0xE2BD), u"Tun ", ContextRule::None},
    {u"蔻", dbcs(0xDEA2), u"Kou ", ContextRule::None},
    {u"荸", dbcs(0xDDA9), u"Bi ", ContextRule::None},
    // 101-110
    {u"荠", dbcs(0xDCF9), u"Ji ", ContextRule::None},
    {u"榛", dbcs(0xE9BB), u"Zhen ", ContextRule::None},
    {u"糨", dbcs(0xF4DD), u"Gen ", ContextRule::None},
    {u"鲳", dbcs(0xF6F0), u"Chang ", ContextRule::None},
    {u"陳", dbcs(0xEA90), u"Chen ", ContextRule::None},
    {u"莼", dbcs(0xDDBB), u"Chun ", ContextRule::None},
    {u"焅", dbcs(0x9F5C), u"Ku ", ContextRule::None},
    {u"鲽", dbcs(0xF6F8), u"Die ", ContextRule::None},
    {u"菘", dbcs(0xDDBF), u"Song ", ContextRule::None},
    {u"啖", dbcs(0xE0A2), u"Dan ", ContextRule::None},
    // 111-120
    {u"點", dbcs(0xFC63), u"Dian ", ContextRule::None},
    {u"鲷", dbcs(0xF6F4), u"Diao ", ContextRule::None},
    {u"蕃", dbcs(0xDEAC), u"Fan ", ContextRule::None},
    {u"鹧", dbcs(0xF0D1), u"Zhe ", ContextRule::None},
    {u"鸪", dbcs(0xF0B3), u"Gu ", ContextRule::None},
    {u"薏", dbcs(0xDEB2), u"Yi ", ContextRule::None},
    {u"辦", dbcs(0xDE6B), u"Ban ", ContextRule::None},
    {u"粽", dbcs(0xF4D5), u"Zong ", ContextRule::None},
    {u"蓓", dbcs(0xDDED), u"Bei ", ContextRule::None},
    {u"伽", dbcs(0xD9A4), u"Ga ", ContextRule::None},
    // 121-130
    {u"楓", dbcs(0x97F7), u"Feng ", ContextRule::None},
    {u"樹", dbcs(0x98E4), u"Shu ", ContextRule::None},
    {u"苓", dbcs(0xDCDF), u"Ling ", ContextRule::None},
    {u"刈", dbcs(0xD8D7), u"Yi ", ContextRule::None},
    {u"豇", dbcs(0xF4F8), u"Jiang ", ContextRule::None},
    {u"婷", dbcs(0xE6C3), u"Ting ", ContextRule::None},
    {u"槟", dbcs(0xE9C4), u"Bing ", ContextRule::None},
    {u"腱", dbcs(0xEBEC), u"Jian ", ContextRule::None},
    {u"鲑", dbcs(0xF6D9), u"Gui ", ContextRule::None},
    {u"粑", dbcs(0xF4CE), u"Ba ", ContextRule::None},
    // 131-140
    {u"圓", dbcs(0x8841), u"Yuan ", ContextRule::None},
    {u"笙", dbcs(0xF3CF), u"Sheng ", ContextRule::None},
    {u"冧", dbcs(0x83E4), u"Lin ", ContextRule::None},
    {u"濠", dbcs(0xE5A9), u"Hao ", ContextRule::None},
    {u"鲥", dbcs(0xF6E5), u"Shi ", ContextRule::None},
    {u"鲟", dbcs(0xF6E0), u"Xun ", ContextRule::None},
    {u"黃", dbcs(0xFC53), u"Huang ", ContextRule::None},
    {u"茴", dbcs(0xDCEE), u"Hui ", ContextRule::None},
    {u"揀", dbcs(0x92FE), u"Jian ", ContextRule::None},
    {u"咭", dbcs(0xDFD2), u"Ji ", ContextRule::None},
    // 141-150
    {u"莜", dbcs(0xDDAF), u"You ", ContextRule::None},
    {u"鲣", dbcs(0xF6E4), u"Jian ", ContextRule::None},
    {u"胭", dbcs(0xEBD9), u"Yan ", ContextRule::None},
    {u"苣", dbcs(0xDCC4), u"Ju ", ContextRule::None},
    {u"荬", dbcs(0xDDA4), u"Mai ", ContextRule::None},
    {u"鲶", dbcs(0xF6F3), u"Nian ", ContextRule::None},
    {u"橄", dbcs(0xE9CF), u"Gan ", ContextRule::None},
    {u"釀", dbcs(0xE184), u"Niang ", ContextRule::None},
    {u"茼", dbcs(0xDCED), u"Tong ", ContextRule::None},
    {u"崂", dbcs(0xE1C0), u"Lao ", ContextRule::None},
    // 151-160
    {u"醪", dbcs(0xF5B2), u"Lao ", ContextRule::None},
    {u"娅", dbcs(0xE6AB), u"Ya ", ContextRule::None},
    {u"熘", dbcs(0xECD6), u"Liu ", ContextRule::None},
    {u"涼", dbcs(0x9BF6), u"Liang ", ContextRule::None},
    {u"趸", dbcs(0xF5BB), u"Dun ", ContextRule::None},
    {u"鹭", dbcs(0xF0D8), u"Lu ", ContextRule::None},
    {u"鲛", dbcs(0xF6DE), u"Jiao ", ContextRule::None},
    {u"蛏", dbcs(0xF2C9), u"Cheng ", ContextRule::None},
    {u"櫻", dbcs(0x99D1), u"Ying ", ContextRule::None},
    {u"酩", dbcs(0xF5A4), u"Ming ", ContextRule::None},
    // 161-170
    {u"荼", dbcs(0xDDB1), u"Tu ", ContextRule::None},
    {u"糍", dbcs(0xF4D9), u"Ci ", ContextRule::None},
    {u"楠", dbcs(0xE9AA), u"Nan ", ContextRule::None},
    {u"苋", dbcs(0xDCC8), u"Xian ", ContextRule::None},
    {u"馍", dbcs(0xE2C9), u"Mo ", ContextRule::None},
    {u"擀", dbcs(0xDFA6), u"Gan ", ContextRule::None},
    {u"蜢", dbcs(0xF2EC), u"Meng ", ContextRule::None},
    {u"荪", dbcs(0xDDA5), u"Sun ", ContextRule::None},
    {u"鲭", dbcs(0xF6EB), u"Qing ", ContextRule::None},
    {u"熱", dbcs(0x9FE1), u"Re ", ContextRule::None},
    // 171-180
    {u"椹", dbcs(0xE9A9), u"Shen ", ContextRule::None},
    {u"涮", dbcs(0xE4CC), u"Shuan ", ContextRule::None},
    {u"坂", dbcs(0xDBE0), u"Ban ", ContextRule::None},
    {u"蚵", dbcs(0xF2C2), u"Ke ", ContextRule::None},
    {u"萱", dbcs(0xDDE6), u"Xuan ", ContextRule::None},
    {u"鲐", dbcs(0xF6D8), u"Tai ", ContextRule::None},
    {u"氽", dbcs(0xD9DB), u"Tun ", ContextRule::None},
    {u"蒡", dbcs(0xDDF2), u"Bang ", ContextRule::None},
    {u"稣", dbcs(0xF6D5), u"Su ", ContextRule::None},
    {u"馨", dbcs(0xDCB0), u"Xin ", ContextRule::None},
    // 181-190
    {u"踭", dbcs(0xDB74), u"Zheng ", ContextRule::None},
    {u"烏", dbcs(0x9EF5), u"Wu ", ContextRule::None},
    {u"菁", dbcs(0xDDBC), u"Jing ", ContextRule::None},
    {u"無", dbcs(0x9F6F), u"Wu ", ContextRule::None},
    {u"茜", dbcs(0xDCE7), u"Qian ", ContextRule::None},
    {u"荽", dbcs(0xDDB4), u"Sui ", ContextRule::None},
    {u"橼", dbcs(0xE9DA), u"Yuan ", ContextRule::None},
    {u"荟", dbcs(0xDCF6), u"Hui ", ContextRule::None},
    {u"薰", dbcs(0xDEB9), u"Xun ", ContextRule::None},
    {u"蕈", dbcs(0xDEA6), u"Xun ", ContextRule::None},
    // 191-200
    {u"肫", dbcs(0xEBC6), u"Zhun ", ContextRule::None},
    {u"凫", dbcs(0xD9EC), u"Fu ", ContextRule::None},
    {u"芫", dbcs(0xDCBE), u"Yan ", ContextRule::None},
    {u"蕻", dbcs(0xDEAE), u"Hong ", ContextRule::None},
    {u"亞", dbcs(0x8186), u"Ya ", ContextRule::None},
    {u"塊", dbcs(0x894B), u"Kuai ", ContextRule::None},
    {u"銀", dbcs(0xE379), u"Yin ", ContextRule::None},
    {u"轉", dbcs(0xDE44), u"Zhuan ", ContextRule::None},
    {u"鳟", dbcs(0xF7AE), u"Zun ", ContextRule::None},
    {u"簪", dbcs(0xF4A2), u"Zan ", ContextRule::None},
    // 201-210
    {u"薇", dbcs(0xDEB1), u"Wei ", ContextRule::None},
    {u"祛", dbcs(0xECEE), u"Qu ", ContextRule::None},
    {u"槿", dbcs(0xE9C8), u"Jin ", ContextRule::None},
    {u"黏", dbcs(0xF0A4), u"Nian ", ContextRule::None},
    {u"甙", dbcs(0xDFB0), u"Dai ", ContextRule::None},
    {u"胱", dbcs(0xEBD7), u"Guang ", ContextRule::None},
    {u"噌", dbcs(0xE0E1), u"Ceng ", ContextRule::None},
    {u"來", dbcs(0x81ED), u"Lai ", ContextRule::None},
    {u"疍", dbcs(0xAF44), u"Dan ", ContextRule::None},
    {u"蛄", dbcs(0xF2C1), u"Gu ", ContextRule::None},
    // 211-220
    {u"蛤", dbcs(0xB8F2), u"Ha ", ContextRule::None},
    {u"什", dbcs(0xCAB2), u"Za ", ContextRule::None},
    {u"燻", dbcs(0xA060), u"Xun ", ContextRule::None},
    {u"狩", dbcs(0xE1F7), u"Shou ", ContextRule::None},
    {u"蛤", dbcs(0xB8F2), u"Ha ", ContextRule::None},
    {u"重", dbcs(0xD6D8), u"Chong ", ContextRule::None},
    {u"○", dbcs(0xA1F0), u"", ContextRule::None},
    {u"：", dbcs(0xA3BA), u": ", ContextRule::None},
    {u"（", dbcs(0xA3A8), u"(", ContextRule::None},
    {u"）", dbcs(0xA3A9), u")", ContextRule::None},
    // 221-227
    {u"喱", dbcs(0xE0AC), u"Li ", ContextRule::KaToGa},
    {u"参", dbcs(0xB2CE), u"Shen ", ContextRule::None},
    {u"谋", dbcs(0xC4B1), u"Mou ", ContextRule::ShenToCan},
    {u"，", dbcs(0xA3AC), u", ", ContextRule::None},
    {u"。", dbcs(0xA1A3), u". ", ContextRule::None},
    {u"！", dbcs(0xA3A1), u"! ", ContextRule::None},
    {u"？", dbcs(0xA3BF), u"? ", ContextRule::None},
}};

namespace {

// A function-local static creates the dictionary on first use. InitPinYinDict replaces its
// contents, and HanZiToPinYin and PinYinDict read it.
PinYinDictionary &dictionary()
{
    static PinYinDictionary dict;
    return dict;
}

// Rows of PinYinOverrideTable ordered by code; rows with equal codes keep table order.
struct OverrideIndex
{
    // One byte per row index works because the table has 227 rows; past 256 rows this would need a
    // wider type.
    std::array<std::uint8_t, PinYinOverrideTable.size()> rows {};

    // Starts from the order 0, 1, 2, … and sorts only the indices, so the table itself stays in
    // its written order.
    OverrideIndex()
    {
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i] = std::uint8_t(i);
        // stable_sort keeps rows with equal codes in table order. For a repeated code, the later
        // row is applied last and its result wins.
        std::stable_sort(rows.begin(), rows.end(), [](std::uint8_t a, std::uint8_t b) {
            return PinYinOverrideTable[a].code < PinYinOverrideTable[b].code;
        });
    }
};

const OverrideIndex &overrideIndex()
{
    // Built once, on the first call; C++ runs the initialisation of a local static exactly once,
    // even with several threads.
    static const OverrideIndex index;
    return index;
}

// Rewrites the end of the output before the current piece is appended, so a rule changes the
// syllable of the character just before.
void applyContextRule(ContextRule rule, QString &out)
{
    switch (rule) {
    case ContextRule::None:
        break;
    case ContextRule::KaToGa:
        // Only a preceding "Ka " is touched: "...Ka " becomes "...Ga ", and any other ending is
        // left as it is.
        if (out.endsWith(QLatin1String("Ka "))) {
            out.chop(3);
            out += QLatin1String("Ga ");
        }
        break;
    case ContextRule::ShenToCan:
        // The override row for 参 produces "Shen ". So 参 followed by a character whose row carries
        // this rule yields "Can " and then that row's result, for example "Can Mou ".
        if (out.endsWith(QLatin1String("Shen "))) {
            out.chop(5);
            out += QLatin1String("Can ");
        }
        break;
    }
}

// Applies every correction row whose code equals code, in table order; the result of the last one
// replaces piece.
void applyCorrections(int code, QString &out, QStringView &piece)
{
    // rows holds table indices sorted by code, so the search compares through the table rather
    // than on the index values.
    const auto &rows = overrideIndex().rows;
    // lower_bound finds the first row with this code. The loop then covers every row with that
    // code and stops at the first larger one.
    auto it = std::lower_bound(rows.begin(), rows.end(), code,
                               [](std::uint8_t row, int c) { return PinYinOverrideTable[row].code < c; });
    // With no matching row the loop does nothing, and piece stays as the dictionary lookup or the
    // character itself left it.
    for (; it != rows.end() && PinYinOverrideTable[*it].code == code; ++it) {
        const OverrideRow &row = PinYinOverrideTable[*it];
        // The rule runs before piece is replaced, so it sees out as it was before this character.
        applyContextRule(row.rule, out);
        // piece now points into the static table's text, which outlives the call.
        piece = QStringView(row.result);
    }
}

// Length in UTF-16 units of the character starting at i (2 for a surrogate pair).
qsizetype characterLength(const QString &s, qsizetype i)
{
    // A high surrogate counts as a pair only when a low surrogate follows it. A lone surrogate, or
    // one at the very end, has length 1.
    return (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ? 2 : 1;
}

} // namespace

// Keys and items are kept in parallel lists at the same index. add does not sort, so callers must
// add rows in rising code order for lastAtOrBelow to work.
void PinYinDictionary::add(const QString &key, std::int16_t item)
{
    m_keys.append(key);
    m_items.append(item);
}

qsizetype PinYinDictionary::lastAtOrBelow(int code) const
{
    // upper_bound finds the first item greater than code, and the item before it is the last at or
    // below code. With items -30, -20, -10 and code -15 the result is index 1. With code -40 it is
    // -1, meaning no row.
    const auto after = std::upper_bound(m_items.cbegin(), m_items.cend(), code,
                                        [](int c, std::int16_t item) { return c < int(item); });
    return qsizetype(after - m_items.cbegin()) - 1;
}

// Returns the shared dictionary without building it. It stays empty until InitPinYinDict runs or
// HanZiToPinYin is first called.
const PinYinDictionary &PinYinDict()
{
    return dictionary();
}

// Builds into a local dictionary and then move-assigns it, so a second call replaces the rows
// rather than adding a second copy.
void InitPinYinDict()
{
    PinYinDictionary fresh;
    for (const FirstCodeRow &row : PinYinFirstCodeTable)
        fresh.add(QString::fromUtf16(row.key), row.code);
    dictionary() = std::move(fresh);
}

// Returns one code per character of s, in order. Basic-plane characters above ASCII go through the
// shared cache. Each code is the first element of what platform::ansiCodes gives for the
// character.
QVector<int> CharacterCodes(const QString &s)
{
    // Codes of the characters of the basic plane, looked up once each and kept for the run
    // (0: not looked up yet; no character above ASCII has code 0). Converting a whole text in one
    // go would be slower: iconv slows down sharply on texts with many characters GBK cannot hold.
    static std::array<std::atomic<std::int32_t>, 65536> known {};

    // There is at most one code per UTF-16 unit, so the text's length is enough to reserve.
    QVector<int> codes;
    codes.reserve(s.size());
    // i advances inside the body, by 1 or 2 units, not in the loop header.
    for (qsizetype i = 0; i < s.size();) {
        const char16_t c = s.at(i).unicode();
        // Below 0x80 the UTF-16 unit itself becomes the code, with no lookup and no cache entry.
        if (c < 0x80) {
            codes.append(c);
            ++i;
            continue;
        }
        // The length is measured before the surrogate test, so a pair is consumed as one character
        // and converted as one.
        const qsizetype len = characterLength(s, i);
        // A surrogate pair is converted anew on each call, since the cache is indexed by one
        // 16-bit unit; a lone surrogate is passed on its own. An empty conversion result becomes
        // the code of '?'.
        if (QChar::isSurrogate(c)) {
            codes.append(platform::ansiCodes(s.mid(i, len)).value(0, '?'));
        } else {
            // Here c is a single basic-plane unit, so it indexes the 65536-entry cache directly.
            // Relaxed atomics let concurrent calls read and fill entries; a race only means one
            // character is looked up twice.
            std::int32_t code = known[c].load(std::memory_order_relaxed);
            if (code == 0) {
                code = platform::ansiCodes(QString(QChar(c))).value(0, '?');
                // Every later call in the run reuses the stored code; the cache is never cleared.
                known[c].store(code, std::memory_order_relaxed);
            }
            codes.append(code);
        }
        // Advancing by len keeps exactly one code per character, pairs included. HanZiToPinYin
        // relies on this to walk the text in step with the codes.
        i += len;
    }
    return codes;
}

// Returns the pinyin form of s. Each character contributes itself, a syllable with a trailing
// space, or an override's text, in input order.
QString HanZiToPinYin(const QString &s)
{
    // An empty dictionary triggers a build, so the first conversion works without an earlier
    // InitPinYinDict call.
    if (dictionary().count() == 0)
        InitPinYinDict();
    const PinYinDictionary &dict = dictionary();
    // Codes for the whole text are computed first. The loop below walks them while pos walks the
    // text.
    const QVector<int> codes = CharacterCodes(s);

    QString out;
    // Four units per input unit is only a size guess; QString grows past it when the output is
    // longer.
    out.reserve(s.size() * 4);
    qsizetype pos = 0;
    for (const int code : codes) {
        // pos follows the text character by character alongside codes. The guard yields an empty
        // piece if there were ever more codes than characters.
        const qsizetype len = pos < s.size() ? characterLength(s, pos) : 0;
        // piece starts as a view of the original character and may be replaced by a syllable or a
        // correction; only its final value is appended.
        QStringView piece = QStringView(s).mid(pos, len); // the character itself
        pos += len;
        // Codes 1 to 159 copy the original character through, which covers ASCII letters, digits
        // and spaces.
        if (code >= 1 && code <= 159) {
            out += piece;
            continue;
        }
        // Only codes from LookupRangeFirst to LookupRangeLast are looked up. Any other code keeps
        // the character itself unless an override row matches it.
        if (code >= LookupRangeFirst && code <= LookupRangeLast) {
            // The nearest row at or below gives the syllable: a code between two rows' codes takes
            // the lower row's key. A code below the first row gives -1 and leaves the character in
            // place.
            const qsizetype row = dict.lastAtOrBelow(code);
            if (row >= 0)
                piece = dict.key(row);
        }
        // Corrections run after the lookup, so they can override its syllable and, through their
        // context rule, the text already in out.
        applyCorrections(code, out, piece);
        // Appending after the corrections lets a context rule change the preceding syllable before
        // this one is added.
        out += piece;
    }
    return out;
}

} // namespace FanYiPingYingModule
